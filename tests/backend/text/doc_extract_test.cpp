// Text of source documents: the paths by extension, .docx paragraphs and list numbers,
// headers and footers, PDF pages, and hostile input.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "backend/text/doc_extract.h"
#include "tests/support/raw_server.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::DocxPart;
using test::TempDir;

std::string zipBytes(const std::vector<DocxPart>& parts) {
  TempDir dir;
  test::writeZip(dir / "d.docx", parts);
  return test::readText(dir / "d.docx");
}

std::string fixture(const std::string& name) {
  std::string bytes = test::readText(test::sourceDir() + "/tests/fixtures/text/" + name);
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

std::string docxText(const std::vector<DocxPart>& parts) {
  std::string text;
  Error err = extractDocxTextFromBytes(zipBytes(parts), text);
  EXPECT_FALSE(err) << err.message();
  return text;
}

const char* numberingXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
    "<w:numFmt w:val=\"chineseCounting\"/><w:lvlText w:val=\"%1、\"/></w:lvl></w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
    "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"2\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
    "<w:numFmt w:val=\"chineseCounting\"/><w:lvlText w:val=\"（%1）\"/></w:lvl></w:abstractNum>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
    "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>"
    "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"2\"/></w:num>"
    "</w:numbering>";

// p writes one paragraph of runs; numId 0 means no numbering.
std::string p(const std::string& runs, int numId = 0, int ilvl = 0) {
  std::string ppr;
  if (numId)
    ppr = "<w:pPr><w:pStyle w:val=\"a3\"/><w:numPr><w:ilvl w:val=\"" + std::to_string(ilvl) +
          "\"/><w:numId w:val=\"" + std::to_string(numId) + "\"/></w:numPr></w:pPr>";
  return "<w:p w:rsidR=\"00A1\">" + ppr + runs + "</w:p>";
}

std::string r(const std::string& text) {
  return "<w:r><w:rPr><w:rFonts w:hint=\"eastAsia\"/></w:rPr><w:t xml:space=\"preserve\">" +
         text + "</w:t></w:r>";
}

TEST(DocxText, Paragraphs) {
  struct Case { const char* name; std::string body; const char* want; };
  const Case cases[] = {
      {"hand-typed Chinese number", p(r("一、工作目标"), 1), "一、工作目标\n"},
      {"hand-typed decimal number", p(r("1. 总体要求"), 2), "1. 总体要求\n"},
      {"different hand-typed number", p(r("2. 安排"), 2), "1. 2. 安排\n"},
      {"bracket closes without space", p(r("加强领导"), 3), "（一）加强领导\n"},
      {"number alone", p("", 2), "1.\n"},
      {"number split over runs", p(r("一") + r("、") + r("  工作") + r("目标"), 1), "一、工作目标\n"},
      {"counts per instance",
       p(r("甲"), 1) + p(r("乙"), 2) + p(r("丙"), 1) + p(r("无编号")) + p(r("丁"), 2),
       "一、甲\n1. 乙\n二、丙\n无编号\n2. 丁\n"},
      {"undefined level or instance", p(r("甲"), 1, 4) + p(r("乙"), 7) + p(r("丙"), 1),
       "甲\n乙\n一、丙\n"},
      {"empty paragraphs are empty lines", p("") + p(r("正文")) + "<w:p></w:p>", "\n正文\n\n"},
      {"white space trimmed, inner kept",
       p(r("\u3000\u3000第一段 正文\u00A0") + "<w:r><w:tab/></w:r>"), "第一段 正文\n"},
      {"entities", p(r("A&amp;B &lt;通知&gt; &#x4E2D;&#25991; &copy;")), "A&B <通知> 中文 \u00A9\n"},
      {"tracked changes",
       p(r("保留") + "<w:del w:id=\"1\" w:author=\"张\"><w:r><w:delText>删除</w:delText></w:r></w:del>" +
         "<w:ins w:id=\"2\" w:author=\"张\">" + r("插入") + "</w:ins>"),
       "保留插入\n"},
      {"deleted numbering", p("<w:del w:id=\"3\"><w:r><w:t>旧</w:t></w:r></w:del>" + r("新"), 2),
       "1. 新\n"},
      {"table cells",
       "<w:tbl><w:tblPr/><w:tr><w:tc><w:tcPr/>" + p(r("姓名")) + "</w:tc><w:tc>" + p(r("张三")) +
           "</w:tc></w:tr></w:tbl>",
       "姓名\n张三\n"},
      {"self-closing paragraph is an empty line", "<w:p w:rsidR=\"1\"/>" + p(r("下一段")) + p(r("再下一段")),
       "\n下一段\n再下一段\n"},
      {"field instruction text is not shown", p("<w:r><w:instrText> PAGE </w:instrText></w:r>" + r("页")),
       "页\n"},
      {"a style the document does not define gives no number",
       p("<w:pPr><w:pStyle w:val=\"List\"/></w:pPr>" + r("段")), "段\n"},
  };
  for (const auto& c : cases) {
    auto parts = test::minimalDocx(c.body);
    parts.push_back({"word/numbering.xml", numberingXml});
    EXPECT_EQ(docxText(parts), c.want) << c.name;
  }
}

// fld is one complex-field character in a run of its own.
std::string fld(const std::string& type) {
  return "<w:r><w:fldChar w:fldCharType=\"" + type + "\"/></w:r>";
}
std::string instr(const std::string& code) {
  return "<w:r><w:instrText xml:space=\"preserve\">" + code + "</w:instrText></w:r>";
}
// box is a text box holding the paragraphs inner, in the VML form Word writes.
std::string box(const std::string& inner) {
  return "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + inner +
         "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
}

TEST(DocxText, WhatAReaderSeesOfAParagraph) {
  const std::string anchor =
      "<w:r><w:drawing><wp:anchor><wp:positionH><wp:posOffset>2501900</wp:posOffset></wp:positionH>"
      "<wp:positionV><wp:posOffset>2171700</wp:posOffset></wp:positionV></wp:anchor></w:drawing></w:r>";
  struct Case { const char* name; std::string body; const char* want; };
  const Case cases[] = {
      {"text after a text box stays in its paragraph, the box's lines follow",
       p(r("兹证明") + box(p(r("框一")) + p(r("框二"))) + r("张三")) + p(r("下段")),
       "兹证明张三\n框一\n框二\n下段\n"},
      {"text boxes in text boxes", p(r("外") + box(p(r("中") + box(p(r("内")))))),
       "外\n中\n内\n"},
      {"a field shows its stored result, not its instruction",
       p(r("第") + fld("begin") + instr(" PAGE \\* ARABIC ") + fld("separate") + r("3") +
         fld("end") + r("页")),
       "第3页\n"},
      {"a field inside another field's instruction shows nothing",
       p(fld("begin") + instr(" IF ") + fld("begin") + instr(" DATE ") + fld("separate") +
         r("2024") + fld("end") + instr(" = 1 \"是\" ") + fld("separate") + r("是") + fld("end")),
       "是\n"},
      {"a table of contents over several paragraphs",
       p(fld("begin") + instr(" TOC \\o \"1-3\" \\h \\z \\u ") + fld("separate") + r("一、总则")) +
           p(r("二、附则") + fld("end")) + p(r("正文")),
       "一、总则\n二、附则\n正文\n"},
      {"a simple field shows its result", p("<w:fldSimple w:instr=\" PAGE \">" + r("7") + "</w:fldSimple>"),
       "7\n"},
      {"drawing offsets are no text", p(anchor + r("兹证明")), "兹证明\n"},
      {"alternate content is read once",
       p("<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">" + box(p(r("框"))) +
         "</mc:Choice><mc:Fallback>" + box(p(r("框"))) + "</mc:Fallback></mc:AlternateContent></w:r>" +
         r("后")),
       "后\n框\n"},
      {"tabs and breaks keep words apart",
       p(r("籍贯：") + "<w:r><w:tab/><w:t>张三</w:t><w:br/><w:t>下行</w:t><w:cr/><w:t>末</w:t></w:r>"),
       "籍贯：\t张三\n下行\n末\n"},
      {"tab stops are no tabs",
       p("<w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"420\"/></w:tabs></w:pPr>" + r("甲")), "甲\n"},
      {"moved-away text is left out like deleted text",
       p("<w:moveFrom w:id=\"1\">" + r("旧处") + "</w:moveFrom><w:moveTo w:id=\"2\">" + r("新处") +
         "</w:moveTo>"),
       "新处\n"},
      {"white space between tags is no text",
       "\n  " + p("\n    " + r("甲") + "\n    ") + "\n  " + p("\n  ") + "\n",
       "甲\n\n"},
      {"CDATA in a text element", p("<w:r><w:t><![CDATA[a<b]]></w:t></w:r>"), "a<b\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(docxText(test::minimalDocx(c.body)), c.want) << c.name;
}

TEST(DocxText, WordFixtures) {
  struct Case { const char* file; const char* want; };
  const Case cases[] = {
      {"textbox.docx", "兹证明张三同志系我单位职工。\n框内文字\n特此证明。\n"},
      {"fields.docx", "一、总则\t1\n二、附则\t2\n日期：2024年5月6日\n第1页\n"},
      {"tabs.docx", "籍贯：\t张三\n第一行\n第二行\n上\n下\t右\n"},
      {"numbering.docx",
       "一、日文计数甲\n二、日文计数乙\n第一条 条款\n甲. 天干\n乙. 天干二\n① 圈码\n１． 全角\n壹、大写\n"
       "一、总体要求\n1. 目标\n1.1 细则\n2. 措施\n2.2 细则\n二、保障\n1. 组织\n1.1 细则\n"
       "1> 箭头\n第一章 总则\n1.1 目的\n1.2 范围\n第二章 附则\n2.1 解释\n第五条 改号\n(3)替换\n不编号\n"},
      {"document2.docx", "网页版保存的文档\n一、工作目标\n二、工作安排\n"},
      {"pretty.docx", "第一段\n第二段\n单元格\n页眉\n\n"},
      // Levels without a label count but show none; a level without a start counts from 0.
      {"labels.docx", "总则\n分则\n无标签\n0. 从零\n1. 接着\n01. 补零\n一、原样\n三、从三\nA)字母\n"
                      "二、再原样\n"},
      // WordprocessingML under another prefix and as the default namespace.
      {"ns0.docx", "{{标题}}\n一、工作目标\n二、工作安排\n页眉文字\n"},
      // The emoji from the fallback of its alternate content; symbol-font characters as the
      // font shows them, one of a font without a known mapping left out.
      {"symbols.docx", "收到\U0001F44D谢谢\n✓已完成•要点末尾\n"},
      // An archive with word/document.xml twice is read by its first one.
      {"duplicate.docx", "{{标题}}\n第一份正文\n"},
      // Parts go by the names in their headers, as LibreOffice reads them, not by the
      // Unicode-path extra fields that name them otherwise.
      {"unicodepath.docx", "{{标题}}\n按原名读出的正文\n"},
  };
  for (const auto& c : cases) {
    std::string text;
    Error err = ExtractText(c.file, fixture(c.file), text);
    ASSERT_FALSE(err) << c.file << ": " << err.message();
    EXPECT_EQ(text, c.want) << c.file;
  }
}

TEST(DocxText, MainPartThroughTheRelationships) {
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId9\" Type=\"http://example.com/other\" Target=\"word/other.xml\"/>"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/officeDocument\" Target=\"%s\"/></Relationships>";
  auto withMain = [&](const std::string& target, const std::string& name) {
    std::string relsText = rels;
    relsText.replace(relsText.find("%s"), 2, target);
    return std::vector<DocxPart>{{"_rels/.rels", relsText},
                                 {name, "<w:document><w:body>" + p(r("主文档")) + "</w:body></w:document>"},
                                 {"word/document.xml", "<w:document><w:body>" + p(r("旧")) + "</w:body></w:document>"}};
  };
  struct Case { const char* name; std::string target, entry; const char* want; };
  const Case cases[] = {
      {"relative", "word/document2.xml", "word/document2.xml", "主文档\n"},
      {"absolute", "/word/document2.xml", "word/document2.xml", "主文档\n"},
      {"dot segments and escapes", "./word/../word/%E6%AD%A3%E6%96%87.xml", "word/正文.xml", "主文档\n"},
      {"a target that is missing falls back", "word/missing.xml", "word/unused.xml", "旧\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(docxText(withMain(c.target, c.entry)), c.want) << c.name;
}

TEST(DocxText, ListNumbersCannotGrowTheTextWithoutBound) {
  // A level text of 64 KB used by 5000 paragraphs: a small archive whose numbers alone would
  // be 320 MB of text.
  std::string numbering =
      "<w:numbering><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt "
      "w:val=\"decimal\"/><w:lvlText w:val=\"" + std::string(size_t(64) << 10, 'x') + "%1\"/>"
      "</w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
  std::string body;
  for (int i = 0; i < 5000; ++i) body += p("", 1);
  auto parts = test::minimalDocx(body);
  parts.push_back({"word/numbering.xml", numbering});
  std::string bytes = zipBytes(parts);
  EXPECT_LT(bytes.size(), size_t(200) << 10);
  std::string text;
  Error err = ExtractText("a.docx", bytes, text);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "列表编号展开后的文本过大（超过 256 MB）");
  EXPECT_EQ(text, "");
  // The same numbering with fewer paragraphs is read as usual.
  parts = test::minimalDocx(p("", 1) + p("", 1));
  parts.push_back({"word/numbering.xml", numbering});
  EXPECT_EQ(docxText(parts).size(), 2 * ((size_t(64) << 10) + 2));
}

TEST(DocxText, DeepNestingIsBounded) {
  struct Case { const char* name; std::string body; };
  std::string paragraphs, elements, fields;
  for (int i = 0; i < 200000; ++i) paragraphs += "<w:p><w:r><w:t>层</w:t></w:r>";
  for (int i = 0; i < 200000; ++i) elements += "<w:sdt><w:sdtContent>";
  for (int i = 0; i < 50000; ++i) fields += fld("begin");
  const Case cases[] = {
      {"paragraphs never closed", paragraphs},
      {"elements never closed", elements + p(r("尾"))},
      {"fields never ended", fields + p(r("尾"))},
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_FALSE(extractDocxTextFromBytes(zipBytes(test::minimalDocx(c.body)), text)) << c.name;
    EXPECT_LT(text.size(), c.body.size()) << c.name;
  }
}

TEST(DocxText, StrayTextOfDamagedXmlStillCounts) {
  // The empty element is an empty paragraph; the run after it stands outside any paragraph
  // and still gives its line, which the stray end tag ends.
  auto parts = test::minimalDocx(p(r("甲")) + "<w:p/>" + r("乙") + "</w:p>" + p(r("丙")));
  EXPECT_EQ(docxText(parts), "甲\n\n乙\n丙\n");
  // A paragraph the part never closes still gives its text.
  EXPECT_EQ(docxText(test::minimalDocx(p(r("甲")) + "<w:p><w:r><w:t>未完")), "甲\n未完\n");
}

TEST(DocxText, WithoutNumberingPartTheLinesHaveNoNumbers) {
  EXPECT_EQ(docxText(test::minimalDocx(p(r("一、工作目标"), 1) + p(r("工作安排"), 1))),
            "一、工作目标\n工作安排\n");
}

TEST(DocxText, HeadersAndFootersFollowInArchiveOrder) {
  auto parts = test::minimalDocx(p(r("正文"), 2) + p(r("第二段"), 2));
  parts.push_back({"word/numbering.xml", numberingXml});
  parts.push_back({"word/footer1.xml",
                   "<w:ftr><w:p><w:r><w:t>第</w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/>"
                   "</w:r><w:r><w:instrText>PAGE</w:instrText></w:r><w:r><w:fldChar "
                   "w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r><w:r><w:fldChar "
                   "w:fldCharType=\"end\"/></w:r><w:r><w:t>页</w:t></w:r></w:p></w:ftr>"});
  parts.push_back({"word/header1.xml",
                   "<w:hdr>" + p(r("办公室"), 2) + p(r("20&amp;24") +
                   "<w:del><w:r><w:delText>删</w:delText></w:r></w:del>") + "</w:hdr>"});
  parts.push_back({"word/footnotes.xml", "<w:footnotes>" + p(r("脚注")) + "</w:footnotes>"});
  // The footer comes first in the archive, so it comes first here; headers get no numbers.
  EXPECT_EQ(docxText(parts), "1. 正文\n2. 第二段\n第1页\n办公室\n20&24\n");
}

TEST(DocxText, LinesMatchLibreOfficeTextExport) {
  // Documents written by LibreOffice, compared with its own text export. That export indents
  // list items and puts a space after every number; the extractor writes none after a
  // closing mark such as "、" or "）". Both are evened out before comparing.
  auto normalise = [](std::string s) {
    if (s.rfind("\xEF\xBB\xBF", 0) == 0) s.erase(0, 3);
    std::istringstream in(s);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      size_t start = line.find_first_not_of(" \t");
      line = start == std::string::npos ? "" : line.substr(start);
      for (const char* mark : {"、 ", "） "}) {
        size_t pos = line.find(mark);
        if (pos != std::string::npos) line.erase(pos + std::string(mark).size() - 1, 1);
      }
      lines.push_back(line);
    }
    return lines;
  };
  for (const char* name : {"lists", "wordlists"}) {
    std::string text;
    ASSERT_FALSE(extractDocxTextFromBytes(fixture(std::string(name) + ".docx"), text)) << name;
    std::vector<std::string> want = normalise(fixture(std::string(name) + ".lo.txt"));
    std::vector<std::string> got = normalise(text);
    ASSERT_GE(got.size(), want.size()) << name;
    got.resize(want.size());  // headers and footers follow; the export has none
    EXPECT_EQ(got, want) << name;
  }
  std::string text;
  ASSERT_FALSE(extractDocxTextFromBytes(fixture("lists.docx"), text));
  EXPECT_NE(text.find("一、工作目标\n二、工作安排\n三、有关要求\n"), std::string::npos) << text;
  EXPECT_NE(text.find("（一）加强领导\n（二）落实责任\n姓名\n张三\n"), std::string::npos) << text;
  EXPECT_NE(text.find("办公室\n2024\n"), std::string::npos) << text;
}

TEST(DocxText, ReadZipFile) {
  ZipArchive zr;
  std::string bytes = zipBytes({{"word/Document.xml", "大写"}, {"word/document.xml", "正文"},
                                {"stored.xml", "原样", true}});
  ASSERT_FALSE(openZipBytes(bytes, zr));
  std::string out;
  ASSERT_FALSE(readZipFile(zr, "word/document.xml", out));
  EXPECT_EQ(out, "正文");
  ASSERT_FALSE(readZipFile(zr, "stored.xml", out));
  EXPECT_EQ(out, "原样");
  Error err = readZipFile(zr, "word/numbering.xml", out);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "zip 中未找到 word/numbering.xml");
}

TEST(DocxText, BrokenArchives) {
  std::string good = zipBytes(test::minimalDocx(p(r("正文"))));
  struct Case { const char* name; std::string bytes; const char* wantPrefix; };
  const Case cases[] = {
      {"not a zip", "这不是压缩包", "打开压缩包失败: "},
      // An empty file opens as an archive without entries.
      {"empty", "", "读取 document.xml 失败: zip 中未找到 word/document.xml"},
      {"truncated", good.substr(0, good.size() / 2), "打开压缩包失败: "},
      {"no document part", zipBytes({{"word/other.xml", "<w:p/>"}}),
       "读取 document.xml 失败: zip 中未找到 word/document.xml"},
  };
  for (const auto& c : cases) {
    std::string text;
    Error err = extractDocxTextFromBytes(c.bytes, text);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.message().rfind(c.wantPrefix, 0), 0u) << c.name << ": " << err.message();
    EXPECT_EQ(text, "") << c.name;
  }
  // A damaged entry inside an intact directory: the CRC check fails when it is read.
  std::string damaged = zipBytes({{"word/document.xml", p(r("正文")), true}});
  damaged[damaged.find("正文")] ^= 0x55;
  std::string text;
  Error err = extractDocxTextFromBytes(damaged, text);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("读取 document.xml 失败: ", 0), 0u) << err.message();
}

// understate rewrites the uncompressed size of every entry in both the local headers and the
// directory of an archive as libzip writes it, as a hostile archive would lie about it.
std::string understate(std::string zip, uint32_t statedSize) {
  auto patch = [&](const char* signature, size_t offset) {
    for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4))
      for (int i = 0; i < 4; ++i) zip[at + offset + i] = char((statedSize >> (8 * i)) & 0xFF);
  };
  patch("PK\x03\x04", 22);
  patch("PK\x01\x02", 24);
  return zip;
}

TEST(DocxText, ZipBombsEndInAnErrorNotInExhaustion) {
  // 129 MiB of one paragraph, which compresses to a few hundred kilobytes.
  std::string huge = "<w:document><w:body><w:p><w:r><w:t>";
  huge.append(size_t(129) << 20, 'a');
  huge += "</w:t></w:r></w:p></w:body></w:document>";

  std::string text;
  Error honest = extractDocxTextFromBytes(zipBytes({{"word/document.xml", huge}}), text);
  ASSERT_TRUE(honest);
  EXPECT_EQ(honest.message(), "读取 document.xml 失败: word/document.xml 解压后过大（超过 128 MB）");

  // The directory claims 1 KB; the inflation is stopped at the cap all the same.
  std::string lying = understate(zipBytes({{"word/document.xml", huge}}), 1024);
  EXPECT_LT(lying.size(), size_t(1) << 20);
  Error err = extractDocxTextFromBytes(lying, text);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "读取 document.xml 失败: 压缩包条目解压后过大");
  EXPECT_EQ(text, "");
}

TEST(DocxText, OversizedHeadersAndNumberingAreSkipped) {
  std::string bomb(size_t(129) << 20, 'x');
  auto parts = test::minimalDocx(p(r("正文"), 1));
  parts.push_back({"word/numbering.xml", std::string(numberingXml) + bomb});
  parts.push_back({"word/header1.xml", bomb});
  parts.push_back({"word/footer1.xml", "<w:ftr>" + p(r("页脚")) + "</w:ftr>"});
  EXPECT_EQ(docxText(parts), "正文\n页脚\n");
}

TEST(DocxText, HeadersAndFootersShareOneBudget) {
  // Each header is within the per-part cap, but together they pass the cap of the whole
  // document: what no longer fits is skipped.
  std::string big(size_t(100) << 20, 'h');
  auto header = [&](const std::string& first) { return "<w:hdr>" + p(r(first + big)) + "</w:hdr>"; };
  auto parts = test::minimalDocx(p(r("正文")));
  parts.push_back({"word/header1.xml", header("甲")});
  parts.push_back({"word/header2.xml", header("乙")});
  parts.push_back({"word/header3.xml", header("丙")});
  parts.push_back({"word/footer1.xml", "<w:ftr>" + p(r("丁")) + "</w:ftr>"});
  std::string text = docxText(parts);
  EXPECT_EQ(text.size(), 2 * (big.size() + 4) + 7 + 4);
  EXPECT_EQ(text.rfind("正文\n甲", 0), 0u);
  EXPECT_EQ(text.find("丙"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "丁\n");
}

TEST(StripLeadingListNumber, Cases) {
  struct Case { const char* text; const char* number; const char* want; };
  const Case cases[] = {
      {"一、工作目标", "一、", "工作目标"},
      {" \t1. 总体要求", "1.", "总体要求"},
      {"1.总体要求", "1.", "总体要求"},
      {"2. 安排", "1.", "2. 安排"},
      {"（一）加强领导", "（一）", "加强领导"},
      {"（一） 加强领导", "（一）", "加强领导"},
      {"(3) 第三项", "(3)", "第三项"},
      {"a) 甲", "a)", "甲"},
      {"A.甲", "a.", "A.甲"},
      {"十一、其他", "十一、", "其他"},
      {"十一五规划", "一、", "十一五规划"},
      {"  无编号", "1.", "无编号"},
      {"1、 总体", "1.", "1、 总体"},
      {"1.", "1.", ""},
      {"", "1.", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(stripLeadingListNumber(c.text, c.number), c.want) << c.text;
}

TEST(PdfText, PagesInOrder) {
  for (const char* name : {"pages.pdf", "pages-owner.pdf"}) {
    std::string text;
    Error err = extractPDFText(fixture(name), text);
    ASSERT_FALSE(err) << name << ": " << err.message();
    size_t first = text.find("第一页 甲"), second = text.find("第二页 乙"), third = text.find("第三页 丙");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    ASSERT_NE(third, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
  }
}

TEST(PdfText, UnreadablePdfs) {
  std::string pages = fixture("pages.pdf");
  struct Case { const char* name; std::string bytes; const char* want; };
  const Case cases[] = {
      {"password", fixture("pages-locked.pdf"), "解析 PDF 失败: 文档受密码保护"},
      {"not a pdf", "%PDF-1.4 这不是 PDF", "解析 PDF 失败: 文件已损坏或不是 PDF"},
      {"empty", "", "解析 PDF 失败: 文件已损坏或不是 PDF"},
  };
  for (const auto& c : cases) {
    std::string text;
    Error err = extractPDFText(c.bytes, text);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.message(), c.want) << c.name;
  }
  // A cut-off PDF either fails with the open message or gives what text is left.
  for (size_t keep : {pages.size() / 3, pages.size() / 2, pages.size() - 40}) {
    std::string text;
    Error err = extractPDFText(pages.substr(0, keep), text);
    if (err) {
      EXPECT_EQ(err.message().rfind("解析 PDF 失败: ", 0), 0u) << err.message();
    }
  }
}

TEST(ExtractText, ChoosesThePathByExtension) {
  std::string docx = zipBytes(test::minimalDocx(p(r("正文"))));
  struct Case { const char* name; std::string content; const char* want; };
  const Case cases[] = {
      {"报告.DOCX", docx, "正文\n"},
      {"/home/u/a.b/报告.docx", docx, "正文\n"},
      {"通知.TXT", "\xEF\xBB\xBF通知\r\n", "\xEF\xBB\xBF通知\r\n"},
      {"说明.txt", "a\xFF\xC3(b", "a\uFFFD\uFFFD(b"},
  };
  for (const auto& c : cases) {
    std::string text;
    Error err = ExtractText(c.name, c.content, text);
    ASSERT_FALSE(err) << c.name << ": " << err.message();
    EXPECT_EQ(text, c.want) << c.name;
  }
  std::string text;
  ASSERT_FALSE(ExtractText("扫描件.Pdf", fixture("pages.pdf"), text));
  EXPECT_NE(text.find("第三页 丙"), std::string::npos);
}

TEST(ExtractText, RefusesOtherTypes) {
  struct Case { const char* name; const char* ext; };
  const Case cases[] = {
      {"C:\\公文.旧\\说明", ""}, {"/tmp/a.d/README", ""}, {"报告.RTF", ".rtf"},
      {"报告.", "."},            {"a.docx.bak", ".bak"},   {"", ""},
  };
  for (const auto& c : cases) {
    std::string text;
    Error err = ExtractText(c.name, "x", text);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.message(), std::string("不支持的文档类型: ") + c.ext + "（仅支持 .txt/.docx/.pdf/.doc）")
        << c.name;
  }
}

TEST(ExtractText, RefusesOversizedDocuments) {
  std::string big(maxSourceDocumentBytes + 1, ' ');
  std::string text;
  Error err = ExtractText("大.txt", big, text);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "文档过大（超过 256 MB）");
}

TEST(ExtractText, InvalidUtf8InDocxBecomesReplacementCharacters) {
  std::string docx = zipBytes(test::minimalDocx(p(r("坏\xC0\xAF字"))));
  std::string text;
  ASSERT_FALSE(ExtractText("a.docx", docx, text));
  EXPECT_EQ(text, "坏\uFFFD\uFFFD字\n");
}

TEST(ExtractText, TextFilesInTheEncodingsOfChineseWindows) {
  const std::string notice = "关于开展安全检查的通知\r\n各单位：\r\n请于5月6日前报送自查报告。€\r\n";
  struct Case { const char* file; const char* encoding; };
  const Case cases[] = {
      {"gb18030.txt", "GB18030"}, {"utf16le.txt", "UTF-16LE"}, {"utf16be.txt", "UTF-16BE"}};
  for (const auto& c : cases) {
    test::LogCapture log;
    std::string text;
    ASSERT_FALSE(ExtractText(c.file, fixture(c.file), text)) << c.file;
    EXPECT_EQ(text, notice) << c.file;
    EXPECT_EQ(log.lines(), std::vector<std::string>{std::string("[text] 文本文件编码: ") + c.encoding})
        << c.file;
  }
}

TEST(CliText, PrintsTheTextOrTheReason) {
  TempDir home;
  std::map<std::string, std::optional<std::string>> env = {{"APPDATA", home.path}};
  auto ok = test::runProcess({test::cliPath(), "text", test::sourceDir() + "/tests/fixtures/text/lists.docx"}, env);
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out.rfind("关于开展安全检查的通知\n一、工作目标\n", 0), 0u) << ok.out;

  test::writeText(home / "a.rtf", "x");
  auto bad = test::runProcess({test::cliPath(), "text", home / "a.rtf"}, env);
  EXPECT_EQ(bad.exitCode, 1);
  // Start-up may log before it; the reason is the last line.
  EXPECT_TRUE(bad.err.ends_with("\n文档解析失败: 不支持的文档类型: .rtf（仅支持 .txt/.docx/.pdf/.doc）\n") ||
              bad.err == "文档解析失败: 不支持的文档类型: .rtf（仅支持 .txt/.docx/.pdf/.doc）\n")
      << bad.err;
  EXPECT_EQ(bad.out, "");

  EXPECT_EQ(test::runProcess({test::cliPath(), "text"}, env).exitCode, 2);
  EXPECT_EQ(test::runProcess({test::cliPath(), "text", "a", "b"}, env).exitCode, 2);
  EXPECT_EQ(test::runProcess({test::cliPath(), "text", home / "missing.txt"}, env).exitCode, 1);
}

}  // namespace
}  // namespace kestrin

namespace kestrin {
namespace {

// A .doc is read only when it is a Word 97–2003 document: anything else under that name never
// reaches the office, whose import for it (a web page, say) would fetch from the network. A
// Word 2007 document under the old name is read as what it is.
TEST(DocText, OnlyWordDocumentsReachTheOffice) {
  test::RawServer server([](int fd) {
    test::readHead(fd);
    test::writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  const std::string page = "<html><head><link rel=\"stylesheet\" href=\"" + server.origin() +
                           "/style.css\"></head><body><img src=\"" + server.origin() +
                           "/logo.png\"><p>关于开展检查的通知</p></body></html>";
  const std::string compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  const std::pair<const char*, std::string> refused[] = {
      {"web page", page},
      {"rich text", "{\\rtf1\\ansi {\\field{\\*\\fldinst INCLUDEPICTURE \"" + server.origin() +
                        "/a.png\"}}}"},
      {"compound file of a workbook", compound + std::string(504, '\0') + std::string("W\0o\0r\0k\0b\0o\0o\0k", 15)},
      {"plain text", "关于开展检查的通知"},
      {"empty", ""},
  };
  for (const auto& [name, bytes] : refused) {
    std::string text;
    Error err = ExtractText("来文.doc", bytes, text);
    ASSERT_TRUE(err) << name;
    EXPECT_EQ(err.message(), "不是有效的 .doc 文件") << name;
  }
  EXPECT_EQ(server.connections(), 0);

  std::string docx;
  test::TempDir dir;
  test::writeZip(dir / "a.docx", test::minimalDocx("<w:p><w:r><w:t>关于开展检查的通知</w:t></w:r></w:p>"));
  std::string text;
  ASSERT_FALSE(ExtractText("来文.DOC", test::readText(dir / "a.docx"), text));
  EXPECT_EQ(text, "关于开展检查的通知\n");
}

}  // namespace
}  // namespace kestrin
