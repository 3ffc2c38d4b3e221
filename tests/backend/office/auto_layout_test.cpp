// The automatic blank lines around the office engine, without it: which templates they apply
// to, the sample the text block is measured on, the messages when the engine is missing, and
// the command-line options.
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/base/textutil.h"
#include "backend/office/auto_layout.h"
#include "backend/office/office_linux.h"
#include "backend/service.h"
#include "backend/templates/template_fields.h"
#include "tests/support/fill_fixtures.h"

namespace kestrin {
namespace {

TEST(AutoBlankLines, ApplyToTemplatesWithBlankLinesAndAClosingBlock) {
  test::BuiltinData data;
  struct Case {
    std::string id;
    bool want;
  };
  for (const Case& c : {Case{"01.报告请示", true}, Case{"02.函件", false}, Case{"03.公告通知", true},
                        Case{"04.会议纪要", true}}) {
    std::vector<std::string> fields;
    ASSERT_FALSE(GetTemplateFields(c.id, fields));
    EXPECT_EQ(autoBlankLinesApply(fields), c.want) << c.id;
  }
  EXPECT_FALSE(autoBlankLinesApply({"空行"}));
  EXPECT_FALSE(autoBlankLinesApply({"抄送", "印发日期"}));
  EXPECT_TRUE(autoBlankLinesApply({"印发日期", "空行"}));
}

TEST(AutoBlankLines, SampleFillsWholeLinesAndEveryField) {
  const std::string& body = sampleBody();
  size_t paragraphs = 0;
  for (size_t at = 0; at <= body.size();) {
    size_t end = std::min(body.find('\n', at), body.size());
    std::string_view p(body.data() + at, end - at);
    size_t runes = 0, marks = 0;
    for (size_t i = 0; i < p.size(); ++runes) {
      char32_t r;
      i += decodeRune(p, i, r);
      marks += r < 0x4E00 || r > 0x9FFF;
    }
    // Two full lines of a standard text block after the two-character indent, one full stop.
    EXPECT_EQ(runes, 54u) << p;
    EXPECT_EQ(marks, 1u) << p;
    EXPECT_TRUE(p.ends_with("。")) << p;
    ++paragraphs;
    at = end + 1;
  }
  EXPECT_EQ(paragraphs, 30u);

  FieldValues v = sampleFieldValues({"机构名称", "文号", "标题", "正文", "附件", "空行", "落款单位",
                                     "自定义"});
  EXPECT_EQ(v["正文"], body);
  EXPECT_EQ(v["空行"], "0");
  EXPECT_EQ(v["附件"], "");
  EXPECT_EQ(v["文号"], "") << "follows from 机构名称 through the defaults";
  EXPECT_EQ(v["落款单位"], "");
  EXPECT_EQ(v["自定义"], "自定义");
  EXPECT_FALSE(v["标题"].empty());
  EXPECT_EQ(v.size(), 8u);
}

// Without the engine every export that needs a layout fails with the engine's message behind
// its own, writes nothing and leaves no temporary folder; a .docx of a template without a
// closing block needs no layout at all.
TEST(AutoBlankLines, MissingEngine) {
  test::BuiltinData data;
  setOfficeProgramForTesting("/nonexistent/soffice");
  const std::string start = "导出 PDF 失败: 无法启动 LibreOffice（请确认已安装 LibreOffice）: ";
  struct Case {
    const char* name;
    std::string id;
    bool pdf;
    bool autoBlank;
    std::string want;     // prefix of the message; "" for success
    std::string skipped;  // with success: prefix of the report's note on the blank lines
  };
  // A .docx needs the engine only for the blank lines: without it, it goes out with the
  // number typed, and the report says why.
  const Case cases[] = {
      {"pdf, automatic", "01.报告请示", true, true, start, ""},
      {"pdf, by hand", "01.报告请示", true, false, start, ""},
      {"docx, automatic", "03.公告通知", false, true, "", "版记自动落底未执行: " + start},
      {"docx of a letter, automatic", "02.函件", false, true, "", ""},
  };
  for (const Case& c : cases) {
    FieldValues v = test::valuesFor(c.id, {{"标题", "关于检查的通知"}, {"空行", "4"}});
    const std::string out = data.home / "out.file";
    LaidOutDocument report;
    report.blankLines = 7;
    Error err;
    if (c.pdf) {
      std::string pdf;
      err = ExportPDF(c.id, v, pdf, c.autoBlank, &report);
      EXPECT_EQ(pdf, "") << c.name;
    } else {
      err = FillAndExport(c.id, v, out, false, c.autoBlank, &report);
    }
    if (c.want.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.message();
      EXPECT_TRUE(std::filesystem::exists(out)) << c.name;
      EXPECT_EQ(v["空行"], "4") << c.name << ": the number typed stays";
      if (c.skipped.empty()) {
        EXPECT_EQ(report.blankLines, 7) << c.name << ": nothing was laid out to report";
      } else {
        EXPECT_EQ(report.blankLines, -1) << c.name;
        EXPECT_EQ(report.autoBlankSkipped.rfind(c.skipped, 0), 0u)
            << c.name << ": " << report.autoBlankSkipped;
      }
    } else {
      ASSERT_TRUE(err) << c.name;
      EXPECT_EQ(err.message().rfind(c.want, 0), 0u) << c.name << ": " << err.message();
      EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    }
    std::filesystem::remove(out);
    EXPECT_EQ(data.tempEntries(), std::vector<std::string>{}) << c.name;
  }
  setOfficeProgramForTesting("");
}

struct CliHome {
  test::TempDir home;
  test::ProcessResult run(std::vector<std::string> args) {
    args.insert(args.begin(), test::cliPath());
    return test::runProcess(args, {{"APPDATA", home.path}});
  }
};

TEST(CliLayout, OptionsAndWrongUsage) {
  CliHome h;
  const std::string out = h.home / "out.docx";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"check"},
           {"check", "02.函件", "03.公告通知"},
           {"check", "02.函件", "--values"},
           {"check", "02.函件", "--bogus"},
           {"preview", "02.函件", "-o", h.home / "pages", "--auto-blank-lines"}}) {
    auto r = h.run(args);
    EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args.back() << ": " << r.err;
    EXPECT_NE(r.err.find("用法: "), std::string::npos);
  }
  auto r = h.run({"check", "09.无"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("未找到模板: 09.无"), std::string::npos) << r.err;
  test::writeText(h.home / "list.json", "[1]");
  r = h.run({"check", "02.函件", "--values", h.home / "list.json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("不是 JSON 对象"), std::string::npos) << r.err;

  // A letter has no closing block: the option changes nothing and says so, without the engine.
  r = h.run({"fill", "02.函件", "-o", out, "--auto-blank-lines", "--set", "空行=2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("模板 02.函件 中没有可自动落底的版记，空行按原值排版"), std::string::npos)
      << r.err;
  EXPECT_TRUE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace kestrin
