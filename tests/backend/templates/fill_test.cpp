// The fill engine on document XML: merging split runs, replacing placeholders, escaping,
// and whole archives in and out.
#include <gtest/gtest.h>
#include <zip.h>

#include "backend/base/zipio.h"
#include "backend/templates/fill.h"
#include "backend/templates/fill_util.h"
#include "backend/templates/template_fields.h"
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

TEST(NormalizeTokenRuns, JoinsPlaceholdersWhereverTheRunsSplitThem) {
  const std::string proof = R"(<w:proofErr w:type="spellStart"/>)";
  const std::string link = R"(<w:hyperlink r:id="rId9">)";
  struct Case {
    const char* name;
    std::string in, want;
  };
  const Case cases[] = {
      {"three runs with different formatting take the first run's properties",
       para(run("{{", kRPrA) + run("标题", kRPrB) + run("}}", kRPrB), kPPr),
       para(merged("{{标题}}", kRPrA) + run("", kRPrB) + run("", kRPrB), kPPr)},
      {"the run where the placeholder starts keeps it, without properties too",
       para(run("{{") + run("标题}}", kRPrB)), para(merged("{{标题}}") + run("", kRPrB))},
      {"split between the two opening braces",
       para(run("{", kRPrA) + run("{名称}}", kRPrB)), para(merged("{{名称}}", kRPrA) + run("", kRPrB))},
      {"split between the closing braces, text after",
       para(run("{{标题}") + run("}后文")), para(merged("{{标题}}") + run("后文"))},
      {"text before the braces in the opening run",
       para(run("前文{{") + run("标题}}")), para(merged("前文{{标题}}") + run(""))},
      {"markup between the pieces stays where it was",
       para(run("{{") + proof + run("标题") + run("}}") + proof + run("后文")),
       para(merged("{{标题}}") + proof + run("") + run("") + proof + run("后文"))},
      {"a run without text between the pieces stays",
       para(run("{{") + "<w:r><w:tab/></w:r>" + run("标题}}")),
       para(merged("{{标题}}") + "<w:r><w:tab/></w:r>" + run(""))},
      {"two placeholders in a row",
       para(run("{{") + run("甲}}") + run("{{") + run("乙") + run("}}")),
       para(merged("{{甲}}") + run("") + merged("{{乙}}") + run("") + run(""))},
      // Only text moves, so the hyperlink's start and end tags both stay.
      {"split across a hyperlink boundary",
       para(run("{{") + link + run("标题}}") + "</w:hyperlink>"),
       para(merged("{{标题}}") + link + run("") + "</w:hyperlink>")},
      {"whole placeholder in one run", para(run("{{标题}}", kRPrA)), para(run("{{标题}}", kRPrA))},
      {"group never closed", para(run("{{") + run("标题")), para(run("{{") + run("标题"))},
      {"braces around no placeholder", para(run("{") + run("注}") + run("{{a b}}")),
       para(run("{") + run("注}") + run("{{a b}}"))},
      {"an entity is no part of a name", para(run("{{a&amp;") + run("b}}")),
       para(run("{{a&amp;") + run("b}}"))},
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
      {"split braces in a tab paragraph are filled inside its runs",
       para(run("{") + run("{发文单位}}") + "<w:r><w:tab/></w:r>" + run("  {{印发日期}}印发")),
       {{"发文单位", "某局"}, {"印发日期", "2025年3月1日"}}, false,
       para(merged("某局") + run("") + "<w:r><w:tab/></w:r>" + run("  2025年3月1日印发"))},
      {"split placeholder beside a drawing is filled inside its runs",
       para(run("{{文") + run("号}}") + "<w:r><w:drawing><wp:inline/></w:drawing></w:r>"),
       {{"文号", "某〔2025〕1号"}}, false,
       para(merged("某〔2025〕1号") + run("") + "<w:r><w:drawing><wp:inline/></w:drawing></w:r>")},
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

// textBox is a paragraph whose VML text box holds the given paragraphs, with own runs after.
std::string textBox(const std::string& inner, const std::string& after) {
  return para("<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + inner +
              "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>" + after);
}

std::string document(const std::string& body) {
  return R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
         R"(xmlns:v="urn:schemas-microsoft-com:vml"><w:body>)" + body + "</w:body></w:document>";
}

TEST(FillXML, ParagraphsOfTextBoxesAreParagraphsOfTheirOwn) {
  struct Case {
    const char* name;
    std::string in;
    FieldValues values;
    std::vector<std::string> texts;  // each top-level paragraph's text, its text boxes' included
  };
  const Case cases[] = {
      {"placeholder split in the first run of a text box",
       textBox(para(run("{{", kRPrA) + run("标题}}")), run("{{文号}}")),
       {{"标题", "通知"}, {"文号", "1号"}}, {"通知1号"}},
      {"the holding paragraph's own split placeholder",
       textBox(para(run("框内")), run("{") + run("{文号}}")), {{"文号", "1号"}}, {"框内1号"}},
      {"body lines inside a text box", textBox(para(run("{{正文}}", kRPrB), kPPr), run("外")),
       {{"正文", "甲\n乙"}}, {"甲乙外"}},
      {"an empty attachment drops its slot inside the box and keeps the box",
       textBox(para(run("附件：{{附件::0}}")) + para(run("留")), run("外")), {{"附件", ""}},
       {"留外"}},
      {"text boxes in text boxes",
       textBox(textBox(para(run("{{") + run("标题}}")), run("{{文号}}")), run("{{文号}}")),
       {{"标题", "题"}, {"文号", "号"}}, {"题号号"}},
  };
  for (const Case& c : cases) {
    FieldValues v = c.values;
    std::string out = fillXML(document(c.in), v, false);
    EXPECT_EQ(test::xmlProblem(out), "") << c.name << "\n" << out;
    EXPECT_EQ(test::paragraphTexts(out), c.texts) << c.name << "\n" << out;
  }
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

// Two parts whose Unicode-path extra fields name each other: the field discovery and the fill
// take word/document.xml by the name in its header, the part LibreOffice lays out.
TEST(FillTemplate, PartsGoByTheNamesInTheirHeaders) {
  test::TempDir dir;
  const std::string tmpl = test::sourceDir() + "/tests/fixtures/text/unicodepath.docx";
  std::vector<std::string> tokens;
  ASSERT_FALSE(extractTemplateTokens(tmpl, tokens));
  EXPECT_EQ(tokens, (std::vector<std::string>{"{{标题}}"}));

  FieldValues v{{"标题", "关于开展检查的通知"}};
  ASSERT_FALSE(FillTemplate(tmpl, dir / "out.docx", v, false));
  bool found = false;
  for (const EntryInfo& e : entries(dir / "out.docx")) {
    if (e.name != "word/document.xml") continue;
    found = true;
    EXPECT_NE(e.data.find("关于开展检查的通知"), std::string::npos);
    EXPECT_NE(e.data.find("按原名读出的正文"), std::string::npos);
  }
  EXPECT_TRUE(found);
}

TEST(FillTemplate, RefusesToWriteAPartThatIsNotWellFormed) {
  // A template whose part was already broken: the fill rewrites it and must not pass it on.
  struct Case { const char* name; std::string body; };
  const Case cases[] = {
      {"an end tag left over", para(run("{{标题}}")) + "</w:p>"},
      {"an entity XML does not know", para(run("{{标题}}&nbsp;"))},
      {"an undeclared prefix in a paragraph filled in place",
       para(run("{{标题}}") + "<w:r><w:tab/></w:r><x:y/>")},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::writeZip(dir / "t.docx", test::minimalDocx(c.body));
    FieldValues v{{"标题", "通知"}};
    Error err = FillTemplate(dir / "t.docx", dir / "out.docx", v, false);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.message().rfind("word/document.xml 不是合法的 XML（第 ", 0), 0u) << c.name << ": " << err.message();
    EXPECT_EQ(test::readText(dir / "out.docx"), "") << c.name;
  }
}

TEST(FillTemplate, DamagedEntriesGiveAnErrorNotADamagedDocument) {
  struct Case { const char* name; std::string entry; bool stored; const char* wantPrefix; };
  const Case cases[] = {
      {"picture copied as it is, stored", "word/media/image1.png", true,
       "压缩包条目 word/media/image1.png 已损坏: "},
      {"picture copied as it is, deflated", "word/media/image1.png", false,
       "压缩包条目 word/media/image1.png 已损坏: "},
      {"filled part", "word/footer1.xml", true, "读取压缩包条目失败: "},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    auto parts = test::minimalDocx(para(run("{{标题}}")));
    std::string payload = "<w:ftr>" + std::string(4000, 'Q') + "</w:ftr>";
    parts.push_back({c.entry, payload, c.stored});
    test::writeZip(dir / "t.docx", parts);
    std::string bytes = test::readText(dir / "t.docx");
    // Damage the entry's data inside an intact directory: a byte of its (compressed) data,
    // which follows its local header, the name and the extra field.
    size_t header = bytes.find(c.entry) - 30;
    ASSERT_EQ(bytes.compare(header, 4, "PK\x03\x04"), 0) << c.name;
    auto le16 = [&](size_t at) { return size_t(uint8_t(bytes[at])) | size_t(uint8_t(bytes[at + 1])) << 8; };
    size_t data = header + 30 + le16(header + 26) + le16(header + 28);
    bytes[data + (c.stored ? 50 : 2)] ^= 0x01;
    test::writeText(dir / "t.docx", bytes);
    FieldValues v{{"标题", "通知"}};
    Error err = FillTemplate(dir / "t.docx", dir / "out.docx", v, false);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.message().rfind(c.wantPrefix, 0), 0u) << c.name << ": " << err.message();
    EXPECT_EQ(test::readText(dir / "out.docx"), "") << c.name;
  }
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
