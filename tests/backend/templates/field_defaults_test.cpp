// Fields filled from one another and the default document number.
#include <gtest/gtest.h>

#include <ctime>

#include "backend/llm/llm_config.h"
#include "backend/templates/field_defaults.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

// ShortNames loads a system configuration whose short-name table knows 财政 and 教育.
struct ShortNames {
  test::LogCapture quiet;
  test::TempDir home;
  test::ScopedEnv appdata{"APPDATA", home.path};
  ShortNames() {
    test::writeText(home / "kestrin-ui/data/fill_llm.yaml", R"(org_short_names:
  - {keywords: [财政局, 财政厅], short_name: 财}
  - {keywords: [教育局], short_name: 教}
)");
    loadLLMConfig();
  }
  ~ShortNames() {
    test::writeText(home / "kestrin-ui/data/fill_llm.yaml", "");
    loadLLMConfig();
  }
};

TEST(DocNumber, DefaultPerTemplate) {
  struct Case {
    const char* id;
    const char* shortName;
    const char* want;
  };
  const Case cases[] = {
      {"01.报告请示", "某局", "某局〔2026〕××号"},
      {"02.函件", " 某局 ", "某局函〔2026〕××号"},
      {"03.公告通知", "", "机构简称〔2026〕××号"},
      {"04.会议纪要", "　", "机构简称×纪〔2026〕××号"},
      {"05.通报", "某局", ""},
      {"02.函件.docx", "某局", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DocNumberDefault(c.id, c.shortName, /*year=*/2026), c.want) << c.id;

  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  EXPECT_EQ(DocNumberDefault("02.函件", "某局"),
            "某局函〔" + std::to_string(local.tm_year + 1900) + "〕××号");
}

TEST(DocNumber, IsPlaceholder) {
  const std::pair<const char*, bool> cases[] = {
      {"", true}, {" \t　", true}, {"机构简称〔2025〕××号", true}, {"某局机构简称3号", true},
      {"某发〔2025〕3号", false}, {"××号", false},
  };
  for (const auto& [number, want] : cases) EXPECT_EQ(IsDocNumberPlaceholder(number), want) << number;
}

TEST(FieldDefaults, OrganisationDateAndNumber) {
  ShortNames table;
  struct Case {
    const char* name;
    const char* id;
    FieldValues in, want;
  };
  const Case cases[] = {
      {"only 落款单位 given", "02.函件", {{"落款单位", " 某某市财政局 "}},
       {{"落款单位", " 某某市财政局 "}, {"机构名称", "某某市财政局"}, {"发文单位", "某某市财政局"},
        {"文号", "财函〔2025〕××号"}}},
      {"发文单位 before 落款单位", "05.通报", {{"发文单位", "甲"}, {"落款单位", "乙"}},
       {{"发文单位", "甲"}, {"落款单位", "乙"}, {"机构名称", "甲"}}},
      {"落款单位 typed differently keeps its value", "05.通报",
       {{"机构名称", "某局"}, {"落款单位", "某局办公室"}, {"发文单位", " "}},
       {{"机构名称", "某局"}, {"落款单位", "某局办公室"}, {"发文单位", "某局"}}},
      {"issue date copied exactly", "05.通报", {{"成文日期", " 2025年3月1日 "}},
       {{"成文日期", " 2025年3月1日 "}, {"印发日期", "2025年3月1日"}}},
      {"both dates empty stay empty", "05.通报", {{"成文日期", ""}, {"印发日期", ""}},
       {{"成文日期", ""}, {"印发日期", ""}}},
      {"a given issue date stays", "05.通报", {{"成文日期", "3月1日"}, {"印发日期", "3月2日"}},
       {{"成文日期", "3月1日"}, {"印发日期", "3月2日"}}},
      {"empty number gets the short name", "01.报告请示", {{"机构名称", "某市教育局"}, {"文号", ""}},
       {{"机构名称", "某市教育局"}, {"发文单位", "某市教育局"}, {"落款单位", "某市教育局"},
        {"文号", "教〔2025〕××号"}}},
      {"hand-edited number with 机构简称 is replaced whole", "04.会议纪要",
       {{"机构名称", "某市教育局"}, {"发文单位", "x"}, {"落款单位", "x"}, {"文号", "机构简称×纪〔2025〕7号"}},
       {{"机构名称", "某市教育局"}, {"发文单位", "x"}, {"落款单位", "x"}, {"文号", "教×纪〔2025〕××号"}}},
      {"a typed number is never touched", "01.报告请示", {{"文号", "某发〔2025〕3号"}},
       {{"文号", "某发〔2025〕3号"}}},
      {"no short-name match uses the full name", "03.公告通知", {{"机构名称", "某区人民政府"}},
       {{"机构名称", "某区人民政府"}, {"发文单位", "某区人民政府"}, {"落款单位", "某区人民政府"},
        {"文号", "某区人民政府〔2025〕××号"}}},
      {"short name from 发文单位 when 机构名称 has none", "01.报告请示",
       {{"机构名称", "某区"}, {"发文单位", "某区财政局"}, {"落款单位", "某区"}},
       {{"机构名称", "某区"}, {"发文单位", "某区财政局"}, {"落款单位", "某区"}, {"文号", "财〔2025〕××号"}}},
      {"no organisation keeps the placeholder", "02.函件", {},
       {{"文号", "机构简称函〔2025〕××号"}}},
      {"user template without a format", "05.通报", {{"文号", "机构简称"}}, {{"文号", "机构简称"}}},
  };
  for (const Case& c : cases) {
    FieldValues v = c.in;
    applyFieldDefaults(c.id, v, 2025);
    EXPECT_EQ(v, c.want) << c.name;
  }
}

TEST(FieldDefaults, OrgShortNameOf) {
  ShortNames table;
  EXPECT_EQ(orgShortNameOf({{"机构名称", " 省财政厅 "}, {"发文单位", "某教育局"}}), "财");
  EXPECT_EQ(orgShortNameOf({{"机构名称", "某厅"}, {"发文单位", "某教育局"}}), "教");
  EXPECT_EQ(orgShortNameOf({{"机构名称", " 某厅 "}}), "某厅");
  EXPECT_EQ(orgShortNameOf({{"发文单位", "某厅"}}), "");
}

TEST(FieldDefaults, ExtractSetsCopyToOnlyForItsField) {
  FieldValues v{{"抄送", " "}, {"标题", ""}};
  applyExtractDefaults(v, {"标题", "抄送"});
  EXPECT_EQ(v, (FieldValues{{"抄送", "无"}, {"标题", ""}}));
  FieldValues missing;
  applyExtractDefaults(missing, {"抄送"});
  EXPECT_EQ(missing, (FieldValues{{"抄送", "无"}}));
  FieldValues other{{"抄送", ""}};
  applyExtractDefaults(other, {"标题"});
  EXPECT_EQ(other, (FieldValues{{"抄送", ""}}));
  FieldValues given{{"抄送", "各区"}};
  applyExtractDefaults(given, {"抄送"});
  EXPECT_EQ(given["抄送"], "各区");
}

}  // namespace
}  // namespace kestrin
