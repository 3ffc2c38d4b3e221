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

}  // namespace
}  // namespace kestrin
