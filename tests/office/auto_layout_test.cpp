// The closing block at the foot of the last page through the real LibreOffice: the blank
// lines computed from the engine's layout, the exports that carry them, the warnings, and the
// self-check of the built-in templates. The full sweep of body lengths is tools/layout_sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/base/textutil.h"
#include "backend/base/zipio.h"
#include "backend/office/auto_layout.h"
#include "backend/office/pdf_layout.h"
#include "backend/office/preview_image.h"
#include "backend/service.h"
#include "backend/templates/templates.h"
#include "tests/support/fill_fixtures.h"
#include "tests/support/testutil.h"
#include "tests/support/xmlcheck.h"

namespace kestrin {
namespace {

// The standard text block: its lower edge 37 + 225 mm from the top of the page, and the
// middle of its last line half a line (225 / 22 mm) above that edge.
constexpr double kBlockBottom = 262 * kPointsPerMM;
constexpr double kLastLine = kBlockBottom - 225.0 / 22 / 2 * kPointsPerMM;

std::string bodyOfLines(int n) {
  std::string body;
  for (int i = 1; i <= n; ++i) body += (i > 1 ? "\n第" : "第") + std::to_string(i) + "段正文用于检验版记的位置。";
  return body;
}

FieldValues userValues(const std::string& id, int bodyLines, const std::string& copyTo) {
  return test::valuesFor(id, {{"机构名称", "某某市财政局"},
                              {"标题", "关于做好年度预算执行情况报告工作的通知"},
                              {"主送机关", "各区财政局，市直各部门"},
                              {"正文", bodyOfLines(bodyLines)},
                              {"成文日期", "2025年3月1日"},
                              {"联系人", "张三"},
                              {"联系电话", "010-12345678"},
                              {"抄送", copyTo},
                              {"呈报", "市人民政府"},
                              {"会议时间", "2025年3月1日上午9时"}});
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// writeUserTemplate writes to dest a copy of the built-in template id whose main part has
// the first `from` replaced by `to`; it reports whether the main part held `from`.
bool writeUserTemplate(const std::string& id, const std::string& from, const std::string& to,
                       const std::string& dest) {
  ZipArchive zip;
  if (openZip(test::sourceDir() + "/data/fill_templates/" + id + ".docx", zip)) return false;
  std::vector<test::DocxPart> parts;
  bool replaced = false;
  for (int64_t i = 0; i < zipEntryCount(zip); ++i) {
    ZipEntryInfo info;
    test::DocxPart part;
    if (zipEntryInfo(zip, i, info) || readZipEntry(zip, i, part.data)) return false;
    part.name = info.name;
    if (part.name == "word/document.xml" && part.data.find(from) != std::string::npos) {
      part.data.replace(part.data.find(from), from.size(), to);
      replaced = true;
    }
    parts.push_back(part);
  }
  std::filesystem::create_directories(std::filesystem::path(dest).parent_path());
  test::writeZip(dest, parts);
  return replaced;
}

// Foot is where a layout put the closing block, measured without the back end's text block:
// against the standard's figures.
struct Foot {
  size_t pages = 0;
  int blockPage = 0;
  bool moved = false;     // the block begins on a later page than the text above it
  double lineOff = 1e9;   // mm between the 印发 line and the text block's last line
  double ruleOff = 1e9;   // mm between the lowest black rule of that page and the block's edge
  int blankPages = 0;     // pages without text above the text block's lower edge
};

Foot footOf(const std::string& pdf) {
  Foot f;
  PDFLayout layout;
  if (readPDFLayout(pdf, layout)) return f;
  f.pages = layout.pages.size();
  std::vector<const TextRow*> rows;  // above the lower edge: page numbers are below it
  std::vector<bool> shows(f.pages + 1, false);
  for (const TextRow& r : layout.rows)
    if (r.middle() < kBlockBottom) rows.push_back(&r), shows[size_t(r.page)] = true;
  for (size_t p = 1; p <= f.pages; ++p) f.blankPages += shows[p] ? 0 : 1;
  size_t last = rows.size();
  while (last > 0 && !squeezeSpace(rows[last - 1]->text).ends_with("印发")) --last;
  if (last == 0) return f;
  size_t first = last - 1;
  while (first > 0 && (startsWith(squeezeSpace(rows[first - 1]->text), "抄送") ||
                       startsWith(squeezeSpace(rows[first - 1]->text), "呈报")))
    --first;
  const TextRow& issue = *rows[last - 1];
  f.blockPage = issue.page;
  f.moved = first > 0 && rows[first]->page > rows[first - 1]->page;
  f.lineOff = std::abs(issue.middle() - kLastLine) / kPointsPerMM;
  std::vector<double> rules;
  if (!horizontalRules(pdf, issue.page, 300, rules) && !rules.empty())
    f.ruleOff = std::abs(rules.back() - kBlockBottom) / kPointsPerMM;
  return f;
}

// For every built-in template with a closing block, short and longer bodies: the block ends on
// the last line of the last page, its bottom rule on the text block's edge, no page is blank;
// where it does not fit below the signature it moves to the foot of the next page.
TEST(AutoBlankLines, ClosingBlockAtTheFootOfTheLastPage) {
  test::BuiltinData data;
  const std::string copyTo = "市委办公室，市人大常委会办公室，市政协办公室";
  struct Case {
    const char* id;
    int bodyLines;
    bool moved;
  };
  const Case cases[] = {{"01.报告请示", 1, true},  {"01.报告请示", 20, false},
                        {"03.公告通知", 1, true},  {"03.公告通知", 20, false},
                        {"04.会议纪要", 1, true},  {"04.会议纪要", 15, false}};
  int chosenFor01 = -1;
  for (const Case& c : cases) {
    const std::string name = std::string(c.id) + " / " + std::to_string(c.bodyLines);
    FieldValues values = userValues(c.id, c.bodyLines, copyTo);
    LaidOutDocument doc;
    Error err = LayOutDocument(c.id, values, {.autoBlankLines = true}, doc);
    ASSERT_FALSE(err) << name << ": " << err.message();
    ASSERT_GE(doc.blankLines, 0) << name;
    EXPECT_EQ(values["空行"], std::to_string(doc.blankLines)) << name;
    EXPECT_LE(doc.layouts, 2) << name << ": the engine needed a correcting run";
    Foot f = footOf(doc.pdf);
    EXPECT_EQ(f.blockPage, int(f.pages)) << name;
    EXPECT_LE(f.lineOff, 1) << name;
    EXPECT_LE(f.ruleOff, 1) << name;
    EXPECT_EQ(f.blankPages, 0) << name;
    EXPECT_EQ(f.moved, c.moved) << name;
    EXPECT_EQ(doc.warnings, std::vector<LayoutWarning>{}) << name;
    if (c.bodyLines == 20 && std::string(c.id) == "01.报告请示") chosenFor01 = doc.blankLines;
  }

  // The .docx export carries the same number: that many empty paragraphs between the two
  // empty ones around the blank-line placeholder.
  FieldValues values = userValues("01.报告请示", 20, copyTo);
  LaidOutDocument report;
  const std::string out = data.home / "out.docx";
  ASSERT_FALSE(FillAndExport("01.报告请示", values, out, false, true, &report));
  EXPECT_EQ(report.blankLines, chosenFor01);
  EXPECT_TRUE(report.pdf.empty());
  ZipArchive zip;
  ASSERT_FALSE(openZip(out, zip));
  std::string xml;
  ASSERT_FALSE(readZipEntry(zip, zipEntryIndex(zip, "word/document.xml"), xml));
  std::vector<std::string> paras = test::paragraphTexts(xml);
  size_t contact = 0, copy = 0;
  for (size_t i = 0; i < paras.size(); ++i) {
    if (startsWith(paras[i], "（联系人")) contact = i;
    if (startsWith(paras[i], "抄送")) copy = i;
  }
  ASSERT_GT(copy, contact);
  EXPECT_EQ(int(copy - contact - 1), chosenFor01 + 2);

  // A copy-to list longer than a page cannot sit at the foot of one page: the layout says so.
  std::string longList;
  for (int i = 1; i <= 110; ++i) longList += (i > 1 ? "，某某市第" : "某某市第") + std::to_string(i) + "局";
  values = userValues("01.报告请示", 1, longList);
  LaidOutDocument tall;
  ASSERT_FALSE(LayOutDocument("01.报告请示", values, {.autoBlankLines = true}, tall));
  EXPECT_EQ(tall.warnings, std::vector<LayoutWarning>{LayoutWarning::ClosingBlockDoesNotFit});
  EXPECT_EQ(footOf(tall.pdf).blankPages, 0);
  EXPECT_EQ(data.tempEntries(), std::vector<std::string>{}) << "a temporary folder was left";
}

// A hint saves layouts when it is right and changes nothing when it is wrong: the number and
// the layout are those counted from 0, whether the block stays on the page of the text above
// it or moves on to the next page, and whether the hint is the one the layout left, a bare
// number that is right, too small, or so large that it pushes the block on.
TEST(AutoBlankLines, AHintGivesTheNumberCountedFromZero) {
  test::BuiltinData data;
  struct Case {
    const char* id;
    int bodyLines;
  };
  for (const Case& c : {Case{"01.报告请示", 20}, Case{"01.报告请示", 1}, Case{"04.会议纪要", 15}}) {
    const std::string name = std::string(c.id) + " / " + std::to_string(c.bodyLines);
    FieldValues values = userValues(c.id, c.bodyLines, "市审计局");
    LaidOutDocument plain;
    ASSERT_FALSE(LayOutDocument(c.id, values, {.autoBlankLines = true}, plain)) << name;
    ASSERT_GT(plain.blankLines, 0) << name;
    EXPECT_EQ(plain.nextBlankHint.blankLines, plain.blankLines) << name;
    const Foot want = footOf(plain.pdf);
    struct Hint {
      const char* name;
      BlankHint hint;
      int layouts;  // the engine runs it may take
    };
    const int n = plain.blankLines;
    const Hint hints[] = {
        {"the layout's own", plain.nextBlankHint, 1},
        {"the right number", BlankHint{n}, want.moved ? plain.layouts + 1 : 1},
        {"too small", BlankHint{n - 2}, plain.layouts + 1},
        {"too large", BlankHint{n + 3}, plain.layouts + 1},
    };
    for (const Hint& h : hints) {
      if (h.hint.blankLines <= 0) continue;
      const std::string what = name + ", " + h.name;
      FieldValues again = userValues(c.id, c.bodyLines, "市审计局");
      LayoutOptions opts{.autoBlankLines = true};
      opts.blankHint = h.hint;
      LaidOutDocument hinted;
      ASSERT_FALSE(LayOutDocument(c.id, again, opts, hinted)) << what;
      EXPECT_EQ(hinted.blankLines, n) << what;
      const Foot got = footOf(hinted.pdf);
      EXPECT_EQ(got.pages, want.pages) << what;
      EXPECT_EQ(got.blockPage, want.blockPage) << what;
      EXPECT_EQ(got.moved, want.moved) << what;
      EXPECT_NEAR(got.lineOff, want.lineOff, 0.5) << what;
      EXPECT_LE(hinted.layouts, h.layouts) << what;
    }
  }
}

// The signature alone on a page and a four-line title are warned about; both warnings go
// with their causes.
TEST(AutoBlankLines, WarningsComeAndGoWithTheirCauses) {
  test::BuiltinData data;
  struct Case {
    const char* name;
    const char* title;
    int bodyLines;
    std::vector<LayoutWarning> want;
  };
  const Case cases[] = {
      {"four-line title, signature pushed to the next page",
       "关于进一步加强和改进全市各级各部门公文处理工作规范化标准化建设并做好年度考核评估及督促"
       "检查整改落实工作有关具体事项的补充通知",
       9, {LayoutWarning::SignatureWithoutBody, LayoutWarning::TitleOverThreeLines}},
      {"short title, signature under the body", "关于商请协助开展检查的函", 9, {}},
  };
  for (const Case& c : cases) {
    FieldValues values = test::valuesFor(
        "02.函件", {{"机构名称", "某某市财政局"}, {"标题", c.title}, {"主送机关", "市政府"},
                    {"正文", bodyOfLines(c.bodyLines)}, {"成文日期", "2025年3月1日"},
                    {"联系人", "张三"}, {"联系电话", "12345678"}});
    LaidOutDocument doc;
    Error err = LayOutDocument("02.函件", values, {}, doc);
    ASSERT_FALSE(err) << c.name << ": " << err.message();
    EXPECT_EQ(doc.blankLines, -1) << c.name;
    EXPECT_EQ(doc.layouts, 1) << c.name << ": a letter has no closing block to measure for";
    EXPECT_EQ(doc.warnings, c.want) << c.name;
  }
}

// The window's preview is the final layout: the pages drawn are those with the computed blank
// lines, and the number and warnings come with them.
TEST(AutoBlankLines, PreviewDrawsTheFinalLayout) {
  test::BuiltinData data;
  FieldValues values = userValues("01.报告请示", 3, "市审计局");
  FieldValues same = values;
  LaidOutDocument laid;
  ASSERT_FALSE(LayOutDocument("01.报告请示", same, {.preview = true, .autoBlankLines = true}, laid));
  ASSERT_GT(laid.blankLines, 0);

  std::mutex mu;
  std::vector<RGBAImage> pages;
  LaidOutDocument report;
  Error err = PreviewPageImages(
      "01.报告请示", values,
      [&](int index, int count, RGBAImage&& page) {
        std::lock_guard<std::mutex> lock(mu);
        pages.resize(size_t(count));
        pages[size_t(index)] = std::move(page);
        return Error();
      },
      {.autoBlankLines = true}, &report);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(report.blankLines, laid.blankLines);
  EXPECT_EQ(values["空行"], std::to_string(laid.blankLines));
  EXPECT_EQ(report.warnings, std::vector<LayoutWarning>{});
  EXPECT_TRUE(report.pdf.empty());
  ASSERT_FALSE(pages.empty());

  // The block sits on the last page's last lines: the last line of the text block (22 lines of
  // 225 mm from 37 mm; 200 dpi) has ink, and so has the bottom rule just below it.
  const RGBAImage& page = pages.back();
  auto inkInRows = [&](double fromMM, double toMM) {
    const int y0 = int(fromMM / 25.4 * 200), y1 = int(toMM / 25.4 * 200);
    for (int y = y0; y < y1 && y < page.height; ++y)
      for (int x = 0; x < page.width; ++x)
        if (page.pixels[(size_t(y) * size_t(page.width) + size_t(x)) * 4] < 128) return true;
    return false;
  };
  EXPECT_TRUE(inkInRows(262 - 225.0 / 22, 262.5)) << "nothing on the last line of the page";
}

// The self-check passes for every built-in template and prints each figure; a template with a
// narrower left margin fails it.
TEST(KestrinCheck, BuiltinTemplatesPassAndANarrowMarginFails) {
  test::TempDir dir;
  const std::map<std::string, std::optional<std::string>> env = {{"APPDATA", dir / "appdata"}};
  for (const std::string& id : test::builtinTemplateIDs()) {
    auto r = test::runProcess({test::cliPath(), "check", id}, env);
    EXPECT_EQ(r.exitCode, 0) << id << "\n" << r.out << r.err;
    for (const char* figure : {"纸张", "版心尺寸", "版心位置", "每页行数", "每行字数", "页码", "空白页"})
      EXPECT_NE(r.out.find(std::string("✓ ") + figure + ": "), std::string::npos) << id << " " << figure << "\n" << r.out;
    const char* block = id == "02.函件" ? "– 版记: 模板没有版记" : "✓ 版记: ";
    EXPECT_NE(r.out.find(block), std::string::npos) << id << "\n" << r.out;
    // Page one's header, the heading faces of the sample body and the date.
    for (const char* figure : {"发文机关标志", "红色分隔线", "分级标题字体"})
      EXPECT_NE(r.out.find(std::string("✓ ") + figure + ": "), std::string::npos) << id << " " << figure << "\n" << r.out;
    const char* date = id == "04.会议纪要" ? "– 成文日期: 模板没有成文日期" : "✓ 成文日期: ";
    EXPECT_NE(r.out.find(date), std::string::npos) << id << "\n" << r.out;
    EXPECT_NE(r.out.find("✓ 分级标题字体: 一级 NotoSansCJK"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("，二级 "), std::string::npos) << r.out;
    // The faces the layout stood in for the template's own, named as the window names them.
    EXPECT_NE(r.out.find("\n字体: 未安装：方正小标宋简体、仿宋、宋体、黑体、楷体，预览以 Noto Serif CJK SC 粗体、"
                         "Noto Serif CJK SC、Noto Serif CJK SC、Noto Sans CJK SC、AR PL UKai CN 代替\n"),
              std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("✗"), std::string::npos) << id << "\n" << r.out;
  }

  // A date written with leading zeros fails with the form it should take.
  test::writeText(dir / "date.json", R"({"成文日期": "2026年03月05日"})");
  auto dated = test::runProcess({test::cliPath(), "check", "02.函件", "--values", dir / "date.json"}, env);
  EXPECT_EQ(dated.exitCode, 1) << dated.out << dated.err;
  EXPECT_NE(dated.out.find("✗ 成文日期: 2026年03月05日（应为 2026年3月5日）"), std::string::npos) << dated.out;

  // The letter with a left margin of 25 mm instead of 28, as a user template.
  ASSERT_TRUE(writeUserTemplate("02.函件", "w:left=\"1587\"", "w:left=\"1417\"",
                                dir / "appdata/kestrin-ui/data/fill_templates/09.窄边.docx"));
  auto r = test::runProcess({test::cliPath(), "check", "09.窄边"}, env);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("✗ 版心位置: 左 25."), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("版式自检未通过: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("版心位置"), std::string::npos) << r.err;

  // --json gives a script the same figures and outcome.
  auto j = test::runProcess({test::cliPath(), "check", "09.窄边", "--json"}, env);
  EXPECT_EQ(j.exitCode, 1) << j.out << j.err;
  const nlohmann::json doc = nlohmann::json::parse(j.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << j.out;
  EXPECT_EQ(doc["template"], "09.窄边");
  EXPECT_EQ(doc["passed"], false);
  size_t failed = 0;
  for (const auto& f : doc["figures"]) {
    const std::string name = f["name"];
    const bool ok = f["ok"];
    if (name == "版心位置") {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(std::string(f["measured"]).starts_with("左 25.")) << f.dump();
    }
    failed += f["applies"] == true && !ok;
  }
  size_t crossed = 0;
  for (size_t at = r.out.find("✗ "); at != std::string::npos; at = r.out.find("✗ ", at + 1)) ++crossed;
  EXPECT_EQ(failed, crossed)
      << "as many failed figures as the text marks ✗";
  // …and the stand-ins the text names on its last line.
  EXPECT_NE(std::string(doc["fonts"]).find("楷体"), std::string::npos) << j.out;
}

// kestrin pdf --auto-blank-lines writes the final layout and says what it chose.
TEST(KestrinPdf, AutoBlankLinesPutsTheBlockAtTheFoot) {
  test::TempDir dir;
  auto r = test::runProcess({test::cliPath(), "pdf", "03.公告通知", "-o", dir / "out.pdf",
                             "--auto-blank-lines", "--set", "标题=关于端午节放假的通知", "--set",
                             "正文=端午节放假一天。", "--set", "机构名称=某某市人民政府办公室",
                             "--set", "成文日期=2025年5月20日"},
                            {{"APPDATA", dir / "appdata"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("（版记自动落底）"), std::string::npos) << r.err;
  Foot f = footOf(test::readText(dir / "out.pdf"));
  EXPECT_EQ(f.blockPage, int(f.pages));
  EXPECT_LE(f.lineOff, 1);
  EXPECT_EQ(f.blankPages, 0);
}

// A user template on an unusual page (A5), whose text block the sample cannot measure: the
// export still goes ahead, with the blank lines as typed, and says why they were not computed.
TEST(KestrinPdf, AutoBlankLinesThatCannotBeComputedNeverRefuseTheExport) {
  test::TempDir dir;
  ASSERT_TRUE(writeUserTemplate("03.公告通知", "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>",
                                "<w:pgSz w:w=\"8391\" w:h=\"11906\"/>",
                                dir / "appdata/kestrin-ui/data/fill_templates/09.小页.docx"));
  auto r = test::runProcess({test::cliPath(), "pdf", "09.小页", "-o", dir / "out.pdf",
                             "--auto-blank-lines", "--set", "标题=关于端午节放假的通知", "--set",
                             "正文=端午节放假一天。", "--set", "空行=2"},
                            {{"APPDATA", dir / "appdata"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("版式提示: 版记自动落底未执行: "), std::string::npos) << r.err;
  EXPECT_EQ(test::readText(dir / "out.pdf").rfind("%PDF-", 0), 0u);
}

}  // namespace
}  // namespace kestrin
