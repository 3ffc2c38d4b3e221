// The fields and fill commands as a script would use them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "backend/base/zipio.h"
#include "tests/support/testutil.h"
#include "tests/support/xmlcheck.h"

namespace kestrin {
namespace {

using test::runProcess;

struct CliHome {
  test::TempDir home;
  std::string tmp = home / "tmp";
  CliHome() { std::filesystem::create_directories(tmp); }
  test::ProcessResult run(std::vector<std::string> args) {
    args.insert(args.begin(), test::cliPath());
    return runProcess(args, {{"APPDATA", home.path}, {"TMPDIR", tmp}});
  }
};

std::vector<std::string> documentParagraphs(const std::string& docx) {
  ZipArchive zip;
  std::string xml;
  if (openZip(docx, zip) || readZipEntry(zip, zipEntryIndex(zip, "word/document.xml"), xml))
    return {};
  std::vector<std::string> out;
  for (auto& t : test::paragraphTexts(xml))
    if (!t.empty()) out.push_back(t);
  return out;
}

TEST(CliFields, ListsTheTemplatesFields) {
  CliHome h;
  auto r = h.run({"fields", "02.函件"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "机构名称\n文号\n标题\n主送机关\n正文\n落款单位\n成文日期\n联系人\n联系电话\n空行\n");
  r = h.run({"fields", "09.无"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("未找到模板: 09.无"), std::string::npos) << r.err;
  EXPECT_EQ(h.run({"fields"}).exitCode, 2);
  EXPECT_EQ(h.run({"fields", "a", "b"}).exitCode, 2);
}

TEST(CliFill, ValuesFromFileAndSetWithDefaults) {
  CliHome h;
  test::writeText(h.home / "v.json",
                  R"({"标题": "来自文件", "正文": "甲\n乙", "落款单位": "某区教育局", "未知": "x"})");
  std::string out = h.home / "out.docx";
  auto r = h.run({"fill", "02.函件", "-o", out, "--values", h.home / "v.json", "--set",
                  "标题=第一行\\n第二行", "--set", "成文日期=2025年5月1日", "--set", "联系人=张三"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("未知"), std::string::npos) << "an unknown field is reported";
  EXPECT_EQ(test::docxXmlProblems(out), "");
  auto paras = documentParagraphs(out);
  ASSERT_GE(paras.size(), 6u);
  EXPECT_TRUE(paras[0].starts_with("某区教育局函〔")) << paras[0];
  EXPECT_EQ(paras[1], "第一行\n第二行");
  EXPECT_EQ(paras[2], "：");
  EXPECT_EQ(std::vector<std::string>(paras.begin() + 3, paras.end()),
            (std::vector<std::string>{"甲", "乙", "某区教育局", "2025年5月1日", "（联系人：张三）"}));
  EXPECT_TRUE(std::filesystem::is_empty(h.tmp));
}

TEST(CliFill, PreviewKeepsEmptyFieldsVisible) {
  CliHome h;
  std::string out = h.home / "out.docx";
  ASSERT_EQ(h.run({"fill", "04.会议纪要", "-o", out, "--preview"}).exitCode, 0);
  auto paras = documentParagraphs(out);
  EXPECT_NE(std::find(paras.begin(), paras.end(), "{{标题}}"), paras.end());
  ASSERT_EQ(h.run({"fill", "04.会议纪要", "-o", out}).exitCode, 0);
  for (const std::string& p : documentParagraphs(out)) EXPECT_EQ(p.find("{{"), std::string::npos) << p;
}

TEST(CliFill, WrongUsageAndFailures) {
  CliHome h;
  std::string out = h.home / "out.docx";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"fill"},
           {"fill", "02.函件"},
           {"fill", "-o", out},
           {"fill", "02.函件", "-o"},
           {"fill", "02.函件", "-o", out, "--set", "标题"},
           {"fill", "02.函件", "-o", out, "--set", "=x"},
           {"fill", "02.函件", "-o", out, "--bogus"},
           {"fill", "02.函件", "03.公告通知", "-o", out}}) {
    auto r = h.run(args);
    EXPECT_EQ(r.exitCode, 2) << args.size() << ": " << r.err;
    EXPECT_NE(r.err.find("用法: "), std::string::npos);
  }
  test::writeText(h.home / "list.json", "[1, 2]");
  test::writeText(h.home / "num.json", R"({"标题": 3})");
  // A pipe would keep the reader waiting for a writer: it is refused unread.
  ASSERT_EQ(::mkfifo((h.home / "fifo.json").c_str(), 0600), 0);
  for (const char* bad : {"list.json", "num.json", "missing.json", "fifo.json"}) {
    auto r = h.run({"fill", "02.函件", "-o", out, "--values", h.home / bad});
    EXPECT_EQ(r.exitCode, 1) << bad;
  }
  auto r = h.run({"fill", "09.无", "-o", out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("未找到模板: 09.无"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(out));

  std::filesystem::create_directories(h.home / "dir.docx");
  r = h.run({"fill", "02.函件", "-o", h.home / "dir.docx"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("写出文件失败: "), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(h.tmp));
}

}  // namespace
}  // namespace kestrin
