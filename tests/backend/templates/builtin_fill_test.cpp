// The four built-in templates through the fill engine, with values meant to break it.
#include <gtest/gtest.h>

#include "backend/base/zipio.h"
#include "backend/templates/field_defaults.h"
#include "backend/templates/fill.h"
#include "backend/templates/template_fields.h"
#include "backend/templates/templates.h"
#include "tests/support/fill_fixtures.h"
#include "tests/support/xmlcheck.h"

namespace kestrin {
namespace {

using Strings = std::vector<std::string>;

TEST(BuiltinTemplates, FieldsInOrder) {
  test::BuiltinData data;
  const std::pair<const char*, Strings> cases[] = {
      {"01.报告请示", {"机构名称", "文号", "标题", "主送机关", "正文", "附件", "落款单位", "成文日期",
                      "联系人", "联系电话", "空行", "抄送", "发文单位", "印发日期"}},
      {"02.函件", {"机构名称", "文号", "标题", "主送机关", "正文", "落款单位", "成文日期", "联系人",
                  "联系电话", "空行"}},
      {"03.公告通知", {"机构名称", "文号", "标题", "主送机关", "正文", "附件", "落款单位", "成文日期",
                      "联系人", "联系电话", "空行", "发文单位", "印发日期"}},
      {"04.会议纪要", {"机构名称", "文号", "标题", "正文", "会议时间", "会议地点", "会议主持", "请假人员",
                      "会议纪要", "与会人员签阅", "空行", "呈报", "抄送", "发文单位", "印发日期"}},
  };
  for (const auto& [id, want] : cases) {
    Strings fields;
    ASSERT_FALSE(GetTemplateFields(id, fields)) << id;
    EXPECT_EQ(fields, want) << id;
  }
}

// filledParts fills the template and returns each filled part's XML by entry name.
std::map<std::string, std::string> filledParts(const std::string& id, FieldValues& v,
                                               bool preview) {
  std::string path;
  EXPECT_FALSE(resolveFillTemplateFile(id, path));
  ZipArchive tmpl;
  EXPECT_FALSE(openZip(path, tmpl));
  std::string docx;
  Error err = fillTemplateArchive(tmpl, v, preview, docx);
  EXPECT_FALSE(err) << err.message();
  ZipArchive out;
  EXPECT_FALSE(openZipBytes(docx, out));
  std::map<std::string, std::string> parts;
  for (int64_t i = 0; i < zipEntryCount(out); ++i) {
    ZipEntryInfo info;
    EXPECT_FALSE(zipEntryInfo(out, i, info));
    if (!isFilledPart(info.name)) continue;
    EXPECT_FALSE(readZipEntry(out, i, parts[info.name]));
  }
  return parts;
}

Strings nonEmpty(const Strings& texts) {
  Strings out;
  for (const std::string& t : texts)
    if (!t.empty()) out.push_back(t);
  return out;
}

TEST(BuiltinTemplates, HardValuesGiveWellFormedDocumentsWithEveryValueInPlace) {
  test::BuiltinData data;
  for (const std::string& id : test::builtinTemplateIDs()) {
    for (bool preview : {false, true}) {
      SCOPED_TRACE(id + (preview ? " preview" : " export"));
      FieldValues v = test::valuesFor(id, test::hardValues());
      applyFieldDefaults(id, v);
      auto parts = filledParts(id, v, preview);
      ASSERT_TRUE(parts.count("word/document.xml"));
      for (const auto& [name, xml] : parts) EXPECT_EQ(test::xmlProblem(xml), "") << name;
      const std::string& doc = parts["word/document.xml"];
      // The red header's text path carries the organisation, escaped for an attribute.
      EXPECT_NE(doc.find("string=\"R&amp;D &lt;研究&gt; 中心"), std::string::npos);
      if (preview) {
        EXPECT_NE(doc.find("{{标题}}"), std::string::npos);
        EXPECT_EQ(doc.find("{{联系人}}"), std::string::npos);
        continue;
      }
      EXPECT_EQ(doc.find("{{"), std::string::npos);
      EXPECT_EQ(nonEmpty(test::paragraphTexts(doc)), test::hardValuesText(id));
    }
  }
}

// filledFile fills the template at path in the given mode into a file of dir and returns its
// path, or "" with a test failure when the fill fails.
std::string filledFile(const std::string& path, FieldValues v, bool preview, const test::TempDir& dir) {
  ZipArchive tmpl;
  EXPECT_FALSE(openZip(path, tmpl)) << path;
  std::string docx;
  Error err = fillTemplateArchive(tmpl, v, preview, docx);
  EXPECT_FALSE(err) << path << ": " << err.message();
  if (err) return "";
  std::string out = dir / (preview ? "preview.docx" : "export.docx");
  test::writeText(out, docx);
  return out;
}

TEST(TemplateFixtures, EveryFilledPartIsWellFormedAndNoFilledPlaceholderRemains) {
  test::BuiltinData data;
  std::vector<std::string> paths;
  for (const std::string& id : test::builtinTemplateIDs()) {
    std::string path;
    ASSERT_FALSE(resolveFillTemplateFile(id, path)) << id;
    paths.push_back(path);
  }
  for (const char* name : {"textbox.docx", "splitbraces.docx"})
    paths.push_back(test::sourceDir() + "/tests/fixtures/templates/" + name);

  for (const std::string& path : paths) {
    Strings tokens;
    ASSERT_FALSE(extractTemplateTokens(path, tokens)) << path;
    Strings fields = baseFieldNames(tokens);
    ASSERT_FALSE(fields.empty()) << path;
    FieldValues values;
    for (const std::string& f : fields)
      values[f] = f == "正文" ? "第一段\n第二段" : f == "附件" ? "甲\n乙" : f == "空行" ? "2" : "值" + f;
    for (bool preview : {false, true}) {
      SCOPED_TRACE(path + (preview ? " preview" : " export"));
      test::TempDir dir;
      std::string out = filledFile(path, values, preview, dir);
      if (out.empty()) continue;
      EXPECT_EQ(test::docxXmlProblems(out), "");
      ZipArchive zip;
      ASSERT_FALSE(openZip(out, zip));
      for (int64_t i = 0; i < zipEntryCount(zip); ++i) {
        ZipEntryInfo info;
        ASSERT_FALSE(zipEntryInfo(zip, i, info));
        if (!isFilledPart(info.name)) continue;
        std::string xml;
        ASSERT_FALSE(readZipEntry(zip, i, xml));
        std::string texts;
        for (const std::string& t : test::paragraphTexts(xml)) texts += t + "\n";
        for (const std::string& f : fields) {
          EXPECT_EQ(xml.find("{{" + f + "}}"), std::string::npos) << info.name << " " << f;
          EXPECT_EQ(texts.find("{{" + f + "}}"), std::string::npos) << info.name << " " << f;
        }
      }
    }
  }
}

TEST(TemplateFixtures, SplitPlaceholdersAreListedAndFilled) {
  struct Case { const char* file; Strings fields; Strings texts; };
  const Case cases[] = {
      {"textbox.docx", {"文号", "标题", "主送机关", "密级", "发文单位", "成文日期", "正文"},
       // The DrawingML box and its VML copy both hold 发文单位.
       {"值文号值标题主送：值主送机关（值密级）", "值发文单位值发文单位值成文日期", "第一段", "第二段"}},
      {"splitbraces.docx", {"名称", "发文单位", "印发日期", "文号", "正文", "页眉"},
       {"名称：值名称", "值发文单位  值印发日期印发", "值文号", "第一段", "第二段"}},
  };
  for (const Case& c : cases) {
    std::string path = test::sourceDir() + "/tests/fixtures/templates/" + c.file;
    Strings tokens;
    ASSERT_FALSE(extractTemplateTokens(path, tokens)) << c.file;
    EXPECT_EQ(baseFieldNames(tokens), c.fields) << c.file;
    FieldValues values;
    for (const std::string& f : c.fields) values[f] = f == "正文" ? "第一段\n第二段" : "值" + f;
    test::TempDir dir;
    std::string out = filledFile(path, values, false, dir);
    ZipArchive zip;
    ASSERT_FALSE(openZip(out, zip)) << c.file;
    std::string xml;
    ASSERT_FALSE(readZipEntry(zip, zipEntryIndex(zip, "word/document.xml"), xml));
    EXPECT_EQ(test::paragraphTexts(xml), c.texts) << c.file;
  }
}

}  // namespace
}  // namespace kestrin
