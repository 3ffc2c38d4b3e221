// Which placeholders a template has, and in which order its fields are offered.
#include <gtest/gtest.h>

#include "backend/templates/template_fields.h"
#include "backend/templates/templates.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using Strings = std::vector<std::string>;

std::string para(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }
std::string run(const std::string& text) { return "<w:r><w:t>" + text + "</w:t></w:r>"; }

Strings tokensOfBody(const std::string& body) {
  test::TempDir dir;
  test::writeZip(dir / "t.docx", test::minimalDocx(body));
  Strings tokens;
  Error err = extractTemplateTokens(dir / "t.docx", tokens);
  EXPECT_FALSE(err) << err.message();
  return tokens;
}

TEST(TemplateTokens, FoundInTextAndTextPaths) {
  struct Case {
    const char* name;
    std::string body;
    Strings want;
  };
  const std::string textPath =
      R"(<w:p><w:r><w:pict><v:shape><v:textpath style="font-family:x" string="{{机构名称}}文件"/>)"
      R"(</v:shape></w:pict></w:r></w:p>)";
  const Case cases[] = {
      {"split over three runs",
       para(run("{{") + "<w:proofErr w:type=\"spellStart\"/>" + run("正") + run("文}}")),
       {"{{正文}}"}},
      {"indexed slots are distinct tokens",
       para(run("附件：{{附件::0}}")) + para(run("{{附件::1}}")) + para(run("{{附件}}")),
       {"{{附件::0}}", "{{附件::1}}", "{{附件}}"}},
      {"white space inside the braces", para(run("{{ 标题 }}") + run("{{标\t题}}")), {}},
      {"full-width space is an ordinary character", para(run("{{标　题}}")), {"{{标　题}}"}},
      {"escaped ampersand", para(run("{{a&amp;b}}")), {}},
      {"text path ordered by its position",
       para(run("{{文号}}")) + textPath + para(run("{{标题}}")),
       {"{{文号}}", "{{机构名称}}", "{{标题}}"}},
      {"tab and table elements do not hide later placeholders",
       "<w:tbl><w:tr><w:tc>" + para("<w:r><w:tab/><w:t>{{发文单位}}</w:t></w:r>") +
           "</w:tc></w:tr></w:tbl>",
       {"{{发文单位}}"}},
      {"repeated placeholder counted once",
       para(run("呈报：{{呈报}}")) + para(run("{{抄送}}")) + para(run("呈报：{{呈报}}")),
       {"{{呈报}}", "{{抄送}}"}},
      {"no placeholders", para(run("正文")), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokensOfBody(c.body), c.want) << c.name;
}

TEST(TemplateTokens, ManyPlaceholdersAreListedOnceEachInOrder) {
  // 20 000 fields, each placeholder written twice, with an indexed slot beside each.
  std::string body;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 20000; ++i)
      body += para(run("{{字段" + std::to_string(i) + "}}{{字段" + std::to_string(i) + "::1}}"));
  Strings tokens = tokensOfBody(body);
  ASSERT_EQ(tokens.size(), 40000u);
  EXPECT_EQ(tokens[0], "{{字段0}}");
  EXPECT_EQ(tokens[1], "{{字段0::1}}");
  EXPECT_EQ(tokens.back(), "{{字段19999::1}}");
  Strings names = baseFieldNames(tokens);
  ASSERT_EQ(names.size(), 20000u);
  EXPECT_EQ(names[1], "字段1");
  EXPECT_EQ(names.back(), "字段19999");
}

TEST(TemplateTokens, SearchesDocumentHeadersAndFootersInArchiveOrder) {
  test::TempDir dir;
  auto parts = test::minimalDocx(para(run("{{标题}}")));
  const std::string ns = R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
  parts.insert(parts.begin() + 2, {"word/header1.xml", "<w:hdr" + ns + ">" +
                                                           para(run("{{页眉}}")) + "</w:hdr>"});
  parts.push_back({"word/footer2.xml", "<w:ftr" + ns + ">" + para(run("{{页脚}}")) + "</w:ftr>"});
  parts.push_back({"word/footnotes.xml", "<w:footnotes" + ns + ">" + para(run("{{脚注}}")) +
                                             "</w:footnotes>"});
  parts.push_back({"customXml/item1.xml", "<x>{{数据}}</x>"});
  test::writeZip(dir / "t.docx", parts);
  Strings tokens;
  ASSERT_FALSE(extractTemplateTokens(dir / "t.docx", tokens));
  EXPECT_EQ(tokens, (Strings{"{{页眉}}", "{{标题}}", "{{页脚}}"}));
}

TEST(TemplateTokens, ArchiveErrors) {
  test::TempDir dir;
  test::writeText(dir / "not.docx", "plain text");
  Strings tokens{"stale"};
  EXPECT_TRUE(extractTemplateTokens(dir / "missing.docx", tokens));
  EXPECT_TRUE(extractTemplateTokens(dir / "not.docx", tokens));
  EXPECT_TRUE(tokens.empty());
}

TEST(BaseFieldNames, NamesInOrderOfFirstAppearance) {
  EXPECT_EQ(baseFieldNames({"{{附件::0}}", "{{标题}}", "{{附件::1}}", "{{附件}}", " {{ 文号 }} ",
                            "{{::1}}", "{{}}", "{{ }}", "主送机关", "{{ 抄送 ::2}}"}),
            (Strings{"附件", "标题", "文号", "主送机关", "抄送"}));
}

TEST(GetTemplateFields, ResolvesThroughTheCatalogue) {
  test::TempDir home;
  test::ScopedEnv appdata("APPDATA", home.path);
  std::string dir = home / "kestrin-ui/data/fill_templates";
  test::writeText(dir + "/x", "");
  test::writeZip(dir + "/05.通报.docx",
                 test::minimalDocx(para(run("{{标题}}")) + para(run("附件：{{附件::0}}")) +
                                   para(run("{{附件::1}}")) + para(run("{{标题}}"))));
  test::writeText(dir + "/06.坏.docx", "not a zip");
  loadFillTemplates();

  Strings fields;
  ASSERT_FALSE(GetTemplateFields("05.通报", fields));
  EXPECT_EQ(fields, (Strings{"标题", "附件"}));

  Error err = GetTemplateFields("07.无", fields);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "未找到模板: 07.无");
  EXPECT_TRUE(fields.empty());
  EXPECT_TRUE(GetTemplateFields("06.坏", fields));
}

}  // namespace
}  // namespace kestrin
