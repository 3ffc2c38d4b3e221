// The field model over the built-in templates: selection, editors, the document-number
// prefill, the field map and the change key.
#include <gtest/gtest.h>

#include <ctime>

#include "app/state/model.h"
#include "tests/app/app_env.h"

namespace kestrin {
namespace {

// Builds the year the prefilled document number should carry, from the local calendar; tm_year
// counts years since 1900.
std::string thisYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::to_string(local.tm_year + 1900);
}

struct FieldModel : ::testing::Test {
  test::DataFolder data;
  // Declared after data, so data is constructed before NewAppState runs.
  std::unique_ptr<AppState> st = NewAppState();
};

// Multi-line is decided by the field name alone; an empty name is single-line.
TEST(IsMultiLineField, ByName) {
  for (const char* name : {"正文", "会议纪要", "附件", "主要内容", "情况说明", "审核意见", "基本情况"})
    EXPECT_TRUE(isMultiLineField(name)) << name;
  for (const char* name : {"标题", "文号", "空行", "抄送", "主送机关", "会议时间", ""})
    EXPECT_FALSE(isMultiLineField(name)) << name;
}

TEST_F(FieldModel, SelectingLoadsFieldsEditorsAndTheDocumentNumber) {
  st->selectTemplate("02.函件");
  EXPECT_EQ(st->selected, "02.函件");
  EXPECT_EQ(st->fields, (std::vector<std::string>{"机构名称", "文号", "标题", "主送机关", "正文",
                                                  "落款单位", "成文日期", "联系人", "联系电话",
                                                  "空行"}));
  for (const auto& f : st->fields) {
    ASSERT_EQ(st->editors.count(f), 1u) << f;
    EXPECT_EQ(st->editorClicks.count(f), 1u) << f;
    // In the letter template, only the body field gets a multi-line editor.
    EXPECT_EQ(st->editors.at(f).multiLine, f == "正文") << f;
  }
  // The blank-line field accepts digits only; other fields have no filter.
  EXPECT_EQ(st->editors.at("空行").filter, "0123456789");
  EXPECT_TRUE(st->editors.at("标题").filter.empty());
  // The default number carries the template's marker and the current year, in both the editor and
  // values.
  const std::string number = "机构简称函〔" + thisYear() + "〕××号";
  EXPECT_EQ(st->editors.at("文号").text, number);
  EXPECT_EQ(st->values.at("文号"), number);
}

TEST_F(FieldModel, SwitchingKeepsTypedTextAndRecomputesOnlyADefaultNumber) {
  st->selectTemplate("01.报告请示");
  // The report template's default has no letter marker. Switching recomputes it because it is
  // still the default.
  EXPECT_EQ(st->editors.at("文号").text, "机构简称〔" + thisYear() + "〕××号");
  st->editors.at("标题").text = "关于预算的请示";
  st->selectTemplate("02.函件");
  EXPECT_EQ(st->editors.at("文号").text, "机构简称函〔" + thisYear() + "〕××号");
  EXPECT_EQ(st->editors.at("标题").text, "关于预算的请示") << "a shared field keeps its editor";

  // A typed number is no longer the default, so a later switch keeps it.
  st->editors.at("文号").text = "某发〔2025〕3号";
  st->selectTemplate("04.会议纪要");
  EXPECT_EQ(st->editors.at("文号").text, "某发〔2025〕3号");
}

TEST_F(FieldModel, SelectingTheSameTemplateChangesNothing) {
  st->selectTemplate("02.函件");
  // Selecting the same id again is a no-op: the cleared number is not refilled, and the preview
  // and its status stay.
  st->editors.at("文号").text = "";
  st->previewPages = {QImage(4, 4, QImage::Format_RGBA8888_Premultiplied)};
  st->previewStatus = "预览已更新";
  st->selectTemplate("02.函件");
  EXPECT_EQ(st->editors.at("文号").text, "");
  EXPECT_EQ(st->previewPages.size(), 1u);
  EXPECT_EQ(st->previewStatus, "预览已更新");
}

TEST_F(FieldModel, AnotherTemplateOrNoneClearsThePreview) {
  st->selectTemplate("02.函件");
  st->previewPages = {QImage(4, 4, QImage::Format_RGBA8888_Premultiplied)};
  st->previewScaled = {ScaledPage{st->previewPages[0], QSize(4, 4), QRect(0, 0, 4, 4)}};
  st->scaledForTarget = st->scaledForAvail = 600;
  st->scaledForN = 1;
  st->previewOffsetX = -20;
  st->previewStatus = "预览已更新";
  st->pendingPreviewFields = FieldValues{};
  // A different template drops the pages, the scaled copies and their cached sizes, the scroll
  // offset, the status and any pending preview fields.
  st->selectTemplate("03.公告通知");
  EXPECT_TRUE(st->previewPages.empty());
  EXPECT_TRUE(st->previewScaled.empty());
  EXPECT_EQ(st->scaledForTarget + st->scaledForAvail + st->scaledForN, 0);
  EXPECT_EQ(st->previewOffsetX, 0);
  EXPECT_TRUE(st->previewStatus.empty());
  EXPECT_FALSE(st->pendingPreviewFields);

  st->previewPages = {QImage(4, 4, QImage::Format_RGBA8888_Premultiplied)};
  // Selecting no template leaves no fields, an empty key and nothing to collect.
  st->selectTemplate("");
  EXPECT_TRUE(st->fields.empty());
  EXPECT_TRUE(st->previewPages.empty());
  EXPECT_EQ(st->fieldsKey(), "");
  EXPECT_TRUE(st->collectFields().empty());
}

TEST_F(FieldModel, AnUnreadableTemplateShowsNoFields) {
  // An unknown id is still recorded as selected, but it yields no fields.
  st->selectTemplate("99.不存在");
  EXPECT_EQ(st->selected, "99.不存在");
  EXPECT_TRUE(st->fields.empty());
}

TEST_F(FieldModel, CollectFieldsAndTheKey) {
  st->selectTemplate("02.函件");
  st->editors.at("标题").text = "标=题|x";
  // collectFields returns exactly the selected template's fields, in order, including empty ones.
  FieldValues got = st->collectFields();
  EXPECT_EQ(got.size(), st->fields.size());
  EXPECT_EQ(got.at("标题"), "标=题|x");
  EXPECT_EQ(got.at("正文"), "");
  EXPECT_EQ(got.count("附件"), 0u) << "only the selected template's fields";

  // A field without an editor falls back to the stored value.
  st->fields.push_back("只在值里");
  st->values["只在值里"] = "v";
  EXPECT_EQ(st->collectFields().at("只在值里"), "v");
  st->fields.pop_back();

  std::string key = st->fieldsKey();
  // The key is the template id followed by "|name=value" for each field in template order; values
  // go in verbatim.
  EXPECT_EQ(key.rfind("02.函件|机构名称=|文号=机构简称函〔", 0), 0u) << key;
  EXPECT_NE(key.find("|标题=标=题|x|主送机关=|"), std::string::npos) << key;
}

TEST_F(FieldModel, EachEditChangesTheKeyAndSchedulesAPreview) {
  // The last key starts empty, so with no template there is nothing to report.
  EXPECT_FALSE(st->detectFieldsChange()) << "no template: the key is empty as at start";
  st->selectTemplate("02.函件");
  EXPECT_TRUE(st->detectFieldsChange());
  // Each detected change adds one to previewSched; an unchanged key reports false and schedules
  // nothing.
  const int64_t scheduled = st->previewSched;
  st->editors.at("空行").text = "3";
  EXPECT_TRUE(st->detectFieldsChange());
  EXPECT_EQ(st->previewSched, scheduled + 1);
  EXPECT_FALSE(st->detectFieldsChange());
  EXPECT_EQ(st->previewSched, scheduled + 1);
}

}  // namespace
}  // namespace kestrin
