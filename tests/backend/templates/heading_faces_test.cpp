// Heading levels of the body in their faces: what counts as a heading, how a run's face is
// changed, and the body of a built-in template filled with them, with the switch on and off.
#include <gtest/gtest.h>

#include <regex>

#include "backend/base/zipio.h"
#include "backend/llm/llm_config.h"
#include "backend/templates/fill.h"
#include "backend/templates/heading_faces.h"
#include "backend/templates/heading_switch.h"
#include "backend/templates/templates.h"
#include "tests/support/fill_fixtures.h"

namespace kestrin {
namespace {

TEST(HeadingOf, LevelAndTheStretchThatTakesItsFace) {
  struct Case {
    const char* line;
    HeadingLevel level;
    const char* heading;  // the bytes the heading takes
  };
  const Case cases[] = {
      {"一、总体要求", HeadingLevel::one, "一、总体要求"},
      {"十二、其他", HeadingLevel::one, "十二、其他"},
      {"二十一、附则。本办法自印发之日起施行。", HeadingLevel::one, "二十一、附则。"},
      {"　一、全角空格开头", HeadingLevel::one, "　一、全角空格开头"},
      {"（一）工作目标。全面完成任务。", HeadingLevel::two, "（一）工作目标。"},
      {"(二)半角括号", HeadingLevel::two, "(二)半角括号"},
      {"（三)混用括号", HeadingLevel::two, "（三)混用括号"},
      {"1.时间安排", HeadingLevel::three, "1.时间安排"},
      {"１２．全角数字", HeadingLevel::three, "１２．全角数字"},
      {"（1）第一阶段", HeadingLevel::four, "（1）第一阶段"},
      {"(10)半角括号", HeadingLevel::four, "(10)半角括号"},
      {"一是加强领导", HeadingLevel::none, ""},
      {"一二三四五、太长的编号", HeadingLevel::none, ""},
      {"1.5亿元资金已经到位", HeadingLevel::none, ""},
      {"2026年工作要点", HeadingLevel::none, ""},
      {"（一工作目标", HeadingLevel::none, ""},
      {"（甲）其他括号", HeadingLevel::none, ""},
      {"、一", HeadingLevel::none, ""},
      {"", HeadingLevel::none, ""},
  };
  for (const Case& c : cases) {
    HeadingSpan h = headingOf(c.line);
    EXPECT_EQ(h.level, c.level) << c.line;
    EXPECT_EQ(std::string(c.line).substr(0, h.length), c.heading) << c.line;
  }
}

TEST(WithEastAsiaFace, ChangesTheEastAsianFaceAlone) {
  struct Case {
    const char* name;
    const char* rPr;
    const char* want;
  };
  const Case cases[] = {
      {"face and hint there",
       R"(<w:rPr><w:rFonts w:ascii="Times New Roman" w:eastAsia="仿宋" w:hint="eastAsia"/><w:sz w:val="32"/></w:rPr>)",
       R"(<w:rPr><w:rFonts w:eastAsia="黑体" w:ascii="Times New Roman" w:hint="eastAsia"/><w:sz w:val="32"/></w:rPr>)"},
      {"no hint yet",
       R"(<w:rPr><w:rFonts w:eastAsia="仿宋" w:hAnsi="Arial"/></w:rPr>)",
       R"(<w:rPr><w:rFonts w:eastAsia="黑体" w:hint="eastAsia" w:hAnsi="Arial"/></w:rPr>)"},
      {"another hint stays",
       R"(<w:rPr><w:rFonts w:hint="default" w:eastAsia='仿宋'/></w:rPr>)",
       R"(<w:rPr><w:rFonts w:eastAsia="黑体" w:hint="default"/></w:rPr>)"},
      {"a theme face would win",
       R"(<w:rPr><w:rFonts w:eastAsiaTheme="minorEastAsia" w:eastAsia="仿宋"/></w:rPr>)",
       R"(<w:rPr><w:rFonts w:eastAsia="黑体" w:hint="eastAsia"/></w:rPr>)"},
      {"no w:rFonts",
       R"(<w:rPr><w:sz w:val="32"/></w:rPr>)",
       R"(<w:rPr><w:rFonts w:eastAsia="黑体" w:hint="eastAsia"/><w:sz w:val="32"/></w:rPr>)"},
      {"after a character style",
       R"(<w:rPr><w:rStyle w:val="Body"/><w:sz w:val="32"/></w:rPr>)",
       R"(<w:rPr><w:rStyle w:val="Body"/><w:rFonts w:eastAsia="黑体" w:hint="eastAsia"/><w:sz w:val="32"/></w:rPr>)"},
      {"no run properties", "", R"(<w:rPr><w:rFonts w:eastAsia="黑体" w:hint="eastAsia"/></w:rPr>)"},
      {"w:rFontsX is another element",
       R"(<w:rPr><w:rFontsX w:eastAsia="仿宋"/></w:rPr>)",
       R"(<w:rPr><w:rFonts w:eastAsia="黑体" w:hint="eastAsia"/><w:rFontsX w:eastAsia="仿宋"/></w:rPr>)"},
  };
  for (const Case& c : cases) EXPECT_EQ(withEastAsiaFace(c.rPr, "黑体"), c.want) << c.name;
}

// bodyRuns fills the built-in report template with body and returns, for each body line, the
// East Asian face and the text of each of its runs ("仿宋:一、" …), found between the
// addressee and the closing paragraphs.
std::vector<std::string> bodyRuns(const std::string& body, std::string* documentXML = nullptr) {
  FieldValues v = {{"正文", body}, {"主送机关", "各单位"}};
  std::string docx;
  ZipArchive tmpl;
  std::string path;
  EXPECT_FALSE(resolveFillTemplateFile("01.报告请示", path));
  EXPECT_FALSE(openZip(path, tmpl));
  EXPECT_FALSE(fillTemplateArchive(tmpl, v, false, docx));
  ZipArchive out;
  EXPECT_FALSE(openZipBytes(docx, out));
  std::string xml;
  EXPECT_FALSE(readZipEntry(out, zipEntryIndex(out, "word/document.xml"), xml));
  if (documentXML) *documentXML = xml;
  std::vector<std::string> lines;
  static const std::regex para("<w:p>.*?</w:p>");
  static const std::regex runRe(R"re(<w:r>(<w:rPr>.*?</w:rPr>)?<w:t[^>]*>([^<]*)</w:t></w:r>)re");
  static const std::regex faceRe(R"re(w:eastAsia="([^"]*)")re");
  bool inBody = false;
  for (auto p = std::sregex_iterator(xml.begin(), xml.end(), para); p != std::sregex_iterator(); ++p) {
    std::string text = p->str();
    if (text.find("各单位：") != std::string::npos) {
      inBody = true;
      continue;
    }
    if (!inBody || text.find("<w:t") == std::string::npos) continue;
    std::string line;
    for (auto r = std::sregex_iterator(text.begin(), text.end(), runRe); r != std::sregex_iterator(); ++r) {
      std::smatch face;
      std::string rPr = (*r)[1].str();
      std::string f = std::regex_search(rPr, face, faceRe) ? face[1].str() : "";
      line += (line.empty() ? "" : "|") + f + ":" + (*r)[2].str();
    }
    lines.push_back(line);
    if (lines.size() == 8) break;
  }
  return lines;
}

const char* const kBody =
    "一、总体要求\n（一）工作目标。全面完成任务。\n(二)半角括号\n1.时间安排\n（1）第一阶段\n"
    "一是加强领导\n十二、其他\nA&B";

TEST(HeadingFaces, BodyLinesOfABuiltInTemplateTakeTheirLevelsFace) {
  test::BuiltinData data;
  std::string xml;
  const std::vector<std::string> want = {
      "黑体:一、总体要求",
      "楷体:（一）工作目标。|仿宋:全面完成任务。",
      "楷体:(二)半角括号",
      "仿宋:1.时间安排",
      "仿宋:（1）第一阶段",
      "仿宋:一是加强领导",
      "黑体:十二、其他",
      "仿宋:A&amp;B",
  };
  EXPECT_EQ(bodyRuns(kBody, &xml), want);
  // The heading runs keep the body's size and spacing, and the line grid stays the paragraph's.
  const std::string heading =
      R"(<w:r><w:rPr><w:rFonts w:eastAsia="黑体" w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:cs="Times New Roman" w:hint="eastAsia"/><w:spacing w:val="-5"/><w:sz w:val="32"/><w:szCs w:val="32"/><w:lang w:eastAsia="zh-CN"/></w:rPr><w:t xml:space="preserve">一、总体要求</w:t></w:r>)";
  EXPECT_NE(xml.find(heading), std::string::npos) << xml;
}

TEST(HeadingFaces, SwitchedOffTheBodyIsAsTheTemplateSetsIt) {
  test::BuiltinData data;
  std::string on, off;
  bodyRuns(kBody, &on);
  test::writeText(data.home / "kestrin-ui/data/fill_llm.yaml", "typography:\n  heading_faces: false\n");
  loadLLMConfig();
  ASSERT_FALSE(headingFacesEnabled());
  const std::vector<std::string> lines = bodyRuns(kBody, &off);
  for (const std::string& line : lines)
    EXPECT_EQ(line.rfind("仿宋:", 0), 0u) << line;
  EXPECT_EQ(lines.size(), 8u);
  // Byte for byte the one-run paragraphs of a body without headings.
  std::string plain;
  bodyRuns("甲\n乙", &plain);
  const std::string runProps = plain.substr(plain.find("<w:r><w:rPr>", plain.find("各单位")));
  const std::string rPr = runProps.substr(5, runProps.find("</w:rPr>") + 8 - 5);
  EXPECT_NE(off.find("<w:r>" + rPr + "<w:t xml:space=\"preserve\">（一）工作目标。全面完成任务。</w:t></w:r></w:p>"),
            std::string::npos);
  EXPECT_EQ(off.find("w:eastAsia=\"黑体\""), std::string::npos);
  EXPECT_EQ(off.find("w:eastAsia=\"楷体\""), std::string::npos);
  // A file without the key leaves the headings on.
  test::writeText(data.home / "kestrin-ui/data/fill_llm.yaml", "");
  loadLLMConfig();
  EXPECT_TRUE(headingFacesEnabled());
}

}  // namespace
}  // namespace kestrin
