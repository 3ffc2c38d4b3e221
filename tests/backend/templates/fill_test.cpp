// The fill engine on document XML: merging split runs, replacing placeholders, escaping,
// and whole archives in and out.
#include <gtest/gtest.h>
#include <zip.h>

#include "backend/base/zipio.h"
#include "backend/templates/fill.h"
#include "backend/templates/fill_util.h"
#include "tests/support/testutil.h"
#include "tests/support/xmlcheck.h"

namespace kestrin {
namespace {

const std::string kPPr = R"(<w:pPr><w:jc w:val="center"/></w:pPr>)";
const std::string kRPrA = R"(<w:rPr><w:b/></w:rPr>)";
const std::string kRPrB = R"(<w:rPr><w:i/></w:rPr>)";

std::string run(const std::string& text, const std::string& rPr = "") {
  return "<w:r>" + rPr + "<w:t>" + text + "</w:t></w:r>";
}
std::string para(const std::string& content, const std::string& pPr = "") {
  return "<w:p>" + pPr + content + "</w:p>";
}
std::string merged(const std::string& text, const std::string& rPr = "") {
  return "<w:r>" + rPr + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

TEST(NormalizeTokenRuns, MergesOnlyRunsThatSplitAPlaceholder) {
  const std::string proof = R"(<w:proofErr w:type="spellStart"/>)";
  struct Case {
    const char* name;
    std::string in, want;
  };
  const Case cases[] = {
      {"three runs with different formatting take the first run's properties",
       para(run("{{", kRPrA) + run("标题", kRPrB) + run("}}", kRPrB), kPPr),
       para(merged("{{标题}}", kRPrA), kPPr)},
      {"closing run's properties when the first has none",
       para(run("{{") + run("标题}}", kRPrB)), para(merged("{{标题}}", kRPrB))},
      {"proofing marks inside the group go, marks after it stay",
       para(run("{{") + proof + run("标题") + run("}}") + proof + run("后文")),
       para(merged("{{标题}}") + proof + run("后文"))},
      {"text before the braces in the opening run",
       para(run("前文{{") + run("标题}}")), para(run("前文{{") + run("标题}}"))},
      {"a run without text breaks the group",
       para(run("{{") + "<w:r><w:tab/></w:r>" + run("标题}}")),
       para(run("{{") + "<w:r><w:tab/></w:r>" + run("标题}}"))},
      {"whole placeholder in one run", para(run("{{标题}}", kRPrA)), para(run("{{标题}}", kRPrA))},
      {"group never closed", para(run("{{") + run("标题")), para(run("{{") + run("标题"))},
      {"two placeholders in a row",
       para(run("{{") + run("甲}}") + run("{{") + run("乙") + run("}}")),
       para(merged("{{甲}}") + merged("{{乙}}"))},
      // Merging across the edge of a hyperlink would drop its start tag and leave the end tag.
      {"split across a hyperlink boundary stays as it was",
       para(run("{{") + "<w:hyperlink r:id=\"rId9\">" + run("标题}}") + "</w:hyperlink>"),
       para(run("{{") + "<w:hyperlink r:id=\"rId9\">" + run("标题}}") + "</w:hyperlink>")},
      {"paragraph without runs", para(kPPr), para(kPPr)},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeTokenRuns(c.in), c.want) << c.name;
}

TEST(FillXML, ReplacesPlaceholdersByMode) {
  struct Case {
    const char* name;
    std::string in;
    FieldValues values;
    bool preview;
    std::string want;
  };
  const std::string titleRun = R"(<w:r><w:rPr><w:sz w:val="44"/></w:rPr><w:t>{{标题}}</w:t></w:r>)";
  const std::string titleRPr = R"(<w:rPr><w:sz w:val="44"/></w:rPr>)";
  const std::string tabPara = para(run("{{发文单位}}") + "<w:r><w:tab/></w:r>" +
                                   run("  {{印发日期}}印发"));
  const Case cases[] = {
      {"export with an empty title leaves one empty run", para(titleRun, kPPr), {{"标题", ""}},
       false, para(merged("", titleRPr), kPPr)},
      {"preview with an empty title keeps the placeholder", para(titleRun, kPPr),
       {{"标题", "  "}}, true, para(titleRun, kPPr)},
      {"preview with a title fills it", para(titleRun, kPPr), {{"标题", "通知"}}, true,
       para(merged("通知", titleRPr), kPPr)},
      {"special characters are escaped", para(run("{{标题}}")),
       {{"标题", "A&B <C> \"D\" 'E'"}}, false,
       para(merged("A&amp;B &lt;C&gt; &quot;D&quot; &apos;E&apos;"))},
      {"text around the placeholder is kept, trimmed", para(run(" 主送：") + run("{{主送机关}}：")),
       {{"主送机关", "各区"}}, false, para(merged("主送：各区："))},
      {"line break stays inside the text", para(run("{{会议地点}}")),
       {{"会议地点", "一楼\n二楼"}}, false, para(merged("一楼\n二楼"))},
      {"split placeholder is merged and filled",
       para(run("{{", kRPrA) + run("标题", kRPrB) + run("}}", kRPrB)), {{"标题", "请示"}}, false,
       para(merged("请示", kRPrA))},
      {"tab paragraph is filled inside its runs", tabPara,
       {{"发文单位", "某局"}, {"印发日期", "2025年3月1日"}}, false,
       para(run("某局") + "<w:r><w:tab/></w:r>" + run("  2025年3月1日印发"))},
      {"placeholder not in the map stays", para(run("{{抄送}}")), {{"标题", "x"}}, false,
       para(run("{{抄送}}"))},
      {"paragraph that does not change is kept byte for byte",
       "<w:p w14:paraId=\"1\">" + run("正文") + "</w:p>", {{"标题", "x"}}, false,
       "<w:p w14:paraId=\"1\">" + run("正文") + "</w:p>"},
      {"bookmarks are removed everywhere",
       para(R"(<w:bookmarkStart w:id="0" w:name="_GoBack"/>)" + run("甲") +
            R"(<w:bookmarkEnd w:id="0"/>)"),
       {}, false, para(run("甲"))},
      {"control characters cannot break the XML", para(run("{{标题}}")),
       {{"标题", "第一页\f第二页\x01"}}, false, para(merged("第一页第二页"))},
  };
  for (const Case& c : cases) {
    FieldValues v = c.values;
    EXPECT_EQ(fillXML(c.in, v, c.preview), c.want) << c.name;
  }
}

TEST(FillXML, TextPathOfTheRedHeader) {
  const std::string shape =
      R"(<w:r><w:pict><v:shape fillcolor="red"><v:textpath style="font-family:&quot;方正小标宋简体&quot;" )"
      R"(string="{{机构名称}}文件"/></v:shape></w:pict></w:r>)";
  FieldValues v{{"机构名称", "某某市财政局"}};
  std::string out = fillXML(para(shape), v, false);
  EXPECT_NE(out.find(R"(string="某某市财政局文件")"), std::string::npos) << out;
  v = {{"机构名称", "A\"B"}};
  EXPECT_NE(fillXML(para(shape), v, false).find(R"(string="A&quot;B文件")"), std::string::npos);
}

TEST(FillXML, MapGainsTheContactFieldsOnly) {
  FieldValues v{{"标题", "x"}};
  fillXML(para(run("{{标题}}")), v, false);
  EXPECT_EQ(v, (FieldValues{{"标题", "x"}, {"联系人", ""}, {"联系电话", ""}}));
}

TEST(FillXML, PartWithoutParagraphsIsFilledFlat) {
  FieldValues v{{"标题", "a<b"}, {"空行", ""}};
  EXPECT_EQ(fillXML("<x a=\"{{标题}}\">{{标题}}</x>", v, false),
            "<x a=\"a&lt;b\">a&lt;b</x>");
  EXPECT_EQ(replaceTokensFlat("<x>{{标题}}{{正文}}</x>", {{"标题", ""}, {"正文", "b"}}, true),
            "<x>{{标题}}{{正文}}</x>");
}

TEST(FirstTextRpr, FirstRunWithText) {
  EXPECT_EQ(firstTextRpr(para("<w:r>" + kRPrA + "<w:tab/></w:r>" + run("x", kRPrB))), kRPrA)
      << "<w:tab counts as text, as the pattern says";
  EXPECT_EQ(firstTextRpr(para("<w:r>" + kRPrA + "<w:br/></w:r>" + run("x", kRPrB))), kRPrB);
  EXPECT_EQ(firstTextRpr(para(run("x") + run("y", kRPrB))), "");
  EXPECT_EQ(firstTextRpr(para("")), "");
}

TEST(HasShapeInPara, Markers) {
  for (const char* marker :
       {"<w:pict>", "<w:drawing>", "<wps:wsp>", "<v:line ", "<mc:AlternateContent>"})
    EXPECT_TRUE(hasShapeInPara(para(std::string("<w:r>") + marker + "</w:r>"))) << marker;
  EXPECT_FALSE(hasShapeInPara(para(run("图"))));
}

TEST(EscapeXML, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"&amp;", "&amp;amp;"},
      {"中文\t\r\n", "中文\t\r\n"},
      {"a\x0b\x0c\x1f" "b", "ab"},
      {"bad\xff" "byte", "bad\xef\xbf\xbd" "byte"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(escapeXML(in), want) << in;
}

// ---- whole archives ----

struct EntryInfo {
  std::string name;
  uint16_t method;
  time_t mtime;
  std::string data;
};

std::vector<EntryInfo> entries(const std::string& path) {
  std::vector<EntryInfo> out;
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, zip_uint64_t(i), 0, &st);
    EntryInfo e{st.name, st.comp_method, st.mtime, ""};
    zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
    e.data.resize(st.size);
    zip_fread(f, e.data.data(), st.size);
    zip_fclose(f);
    out.push_back(e);
  }
  zip_discard(z);
  return out;
}

// writeOldZip writes the parts with a time stamp of 2001, so a kept time stamp would show.
void writeOldZip(const std::string& path, const std::vector<test::DocxPart>& parts) {
  test::writeZip(path, parts);
  int code = 0;
  zip_t* z = zip_open(path.c_str(), 0, &code);
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
    zip_file_set_mtime(z, zip_uint64_t(i), 978307200, 0);
  zip_close(z);
}

TEST(FillTemplate, CopiesEntriesInOrderWithTheirMethods) {
  test::TempDir dir;
  auto parts = test::minimalDocx(para(run("{{标题}}")) + para(run("{{页码}}")));
  const std::string ns = R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
  parts.push_back({"word/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8) + "raw", true});
  parts.push_back({"word/footer1.xml",
                   "<w:ftr" + ns + ">" + para(run("{{页码}}")) + "</w:ftr>", true});
  parts.push_back({"word/footnotes.xml",
                   "<w:footnotes" + ns + ">" + para(run("{{标题}}")) + "</w:footnotes>"});
  writeOldZip(dir / "t.docx", parts);

  FieldValues v{{"标题", "R&D"}, {"页码", "1"}};
  ASSERT_FALSE(FillTemplate(dir / "t.docx", dir / "out.docx", v, false));
  auto in = entries(dir / "t.docx");
  auto out = entries(dir / "out.docx");
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(out[i].name, in[i].name);
    EXPECT_EQ(out[i].method, in[i].method) << in[i].name;
    EXPECT_NE(out[i].mtime, in[i].mtime) << in[i].name;
  }
  EXPECT_EQ(in[4].method, ZIP_CM_STORE);
  EXPECT_EQ(out[3].data, in[3].data);  // the picture, copied as it was
  EXPECT_NE(out[2].data.find(merged("R&amp;D")), std::string::npos);
  EXPECT_NE(out[4].data.find(merged("1")), std::string::npos) << "footers are filled";
  EXPECT_EQ(out[5].data, in[5].data) << "footnotes are not filled";
  EXPECT_EQ(test::docxXmlProblems(dir / "out.docx"), "");
}

TEST(FillTemplate, Errors) {
  test::TempDir dir;
  test::writeZip(dir / "t.docx", test::minimalDocx(para(run("{{标题}}"))));
  test::writeText(dir / "not.docx", "x");
  FieldValues v;
  EXPECT_TRUE(FillTemplate(dir / "missing.docx", dir / "a.docx", v, false));
  EXPECT_TRUE(FillTemplate(dir / "not.docx", dir / "b.docx", v, false));
  EXPECT_TRUE(FillTemplate(dir / "t.docx", dir / "no/such/dir/c.docx", v, false));
  EXPECT_FALSE(test::readText(dir / "a.docx").size() || test::readText(dir / "b.docx").size());

  test::writeText(dir / "old.docx", "old content");
  ASSERT_FALSE(FillTemplate(dir / "t.docx", dir / "old.docx", v, true));
  EXPECT_EQ(test::docxXmlProblems(dir / "old.docx"), "");
}

}  // namespace
}  // namespace kestrin
