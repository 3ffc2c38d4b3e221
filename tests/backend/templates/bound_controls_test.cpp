// Content controls bound to document data, archives with a name twice and parts under other
// namespace prefixes: what the fill does with each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backend/base/zipio.h"
#include "backend/templates/bound_controls.h"
#include "backend/templates/fill.h"
#include "tests/support/testutil.h"
#include "tests/support/xmlcheck.h"

namespace kestrin {
namespace {

std::string fixturePath(const std::string& name) { return test::sourceDir() + "/tests/fixtures/" + name; }

// archiveEntries lists the entries of the archive at path, names in order with their bytes.
std::vector<std::pair<std::string, std::string>> archiveEntries(const std::string& path) {
  // Entries are read by index, so a name stored twice appears twice; an archive that will not open
  // gives an empty list, and entries that fail to read are skipped.
  std::vector<std::pair<std::string, std::string>> out;
  ZipArchive zr;
  if (openZip(path, zr)) return out;
  for (int64_t i = 0; i < zipEntryCount(zr); ++i) {
    ZipEntryInfo info;
    std::string data;
    if (zipEntryInfo(zr, i, info) || readZipEntry(zr, i, data)) continue;
    out.emplace_back(info.name, data);
  }
  return out;
}

std::string entry(const std::string& path, const std::string& name) {
  // Returns the first entry with that name, or "" if there is none.
  for (auto& [n, data] : archiveEntries(path))
    if (n == name) return data;
  return "";
}

TEST(BoundControls, FilledValuesReachTheDataTheyAreBoundTo) {
  test::TempDir dir;
  FieldValues v{{"标题", "关于R&D的通知"}, {"发文单位", "某某市财政局"}, {"主送机关", "各区县"}};
  ASSERT_FALSE(FillTemplate(fixturePath("templates/bound.docx"), dir / "out.docx", v, false));
  std::string core = entry(dir / "out.docx", "docProps/core.xml");
  // The title bound to core.xml arrives with & escaped, while the creator, which no value changes,
  // keeps its old text.
  EXPECT_NE(core.find("<dc:title>关于R&amp;D的通知</dc:title>"), std::string::npos) << core;
  EXPECT_NE(core.find("<dc:creator>办公室</dc:creator>"), std::string::npos) << core;
  std::string item = entry(dir / "out.docx", "customXml/item1.xml");
  EXPECT_NE(item.find("<ns0:issuer>某某市财政局</ns0:issuer>"), std::string::npos) << item;
  // The control bound to a part the package lacks keeps its text by losing its binding.
  std::string doc = entry(dir / "out.docx", "word/document.xml");
  EXPECT_EQ(doc.find("{00000000-0000-0000-0000-000000000000}"), std::string::npos);
  EXPECT_NE(doc.find("各区县"), std::string::npos);
  EXPECT_NE(doc.find("{6C3C8BC8-F283-45AE-878A-BAB7291924A1}"), std::string::npos) << "followed bindings stay";
  // docxXmlProblems returns an empty string when the XML parts of the result show no problems.
  EXPECT_EQ(test::docxXmlProblems(dir / "out.docx"), "");
}

TEST(BoundControls, APlaceholderLeftInPlaceLeavesTheDataAlone) {
  test::TempDir dir;
  FieldValues v{{"标题", ""}, {"发文单位", "某某市财政局"}};
  ASSERT_FALSE(FillTemplate(fixturePath("templates/bound.docx"), dir / "out.docx", v, /*preview=*/true));
  // An empty title in preview mode leaves the control on its placeholder, so core.xml keeps the
  // old title and the binding is not dropped.
  EXPECT_NE(entry(dir / "out.docx", "docProps/core.xml").find("<dc:title>旧标题</dc:title>"), std::string::npos);
  std::string doc = entry(dir / "out.docx", "word/document.xml");
  EXPECT_NE(doc.find("{00000000-0000-0000-0000-000000000000}"), std::string::npos)
      << "a control still showing its placeholder keeps its binding";
}

TEST(BoundControls, SetBoundValue) {
  const std::string store =
      "<?xml version=\"1.0\"?><r xmlns:a=\"urn:a\" xmlns=\"urn:d\"><a:x k=\"1\">旧</a:x><a:x>二</a:x><y/></r>";
  struct Case { const char* name; std::string xpath, mappings, value; const char* want; const char* error; };
  const Case cases[] = {
      {"an element by position", "/n:r[1]/m:x[2]", "xmlns:m='urn:a' xmlns:n=\"urn:d\"", "新<值>&",
       "<a:x>新&lt;值&gt;&amp;</a:x>", nullptr},
      {"an attribute", "/n:r/m:x/@k", "xmlns:m='urn:a' xmlns:n='urn:d'", "2", "k=\"2\"", nullptr},
      {"a path with another axis", "//m:x", "xmlns:m='urn:a'", "x", nullptr, "不支持的绑定路径 //m:x"},
      {"a predicate that is no position", "/n:r[m:x='旧']", "xmlns:m='urn:a' xmlns:n='urn:d'", "x",
       nullptr, "不支持的绑定路径"},
      {"a prefix without a mapping", "/n:r[1]/m:x[1]", "xmlns:n='urn:d'", "x", nullptr,
       "绑定路径的前缀 m 没有声明"},
      {"no such node", "/n:r[1]/m:z[1]", "xmlns:m='urn:a' xmlns:n='urn:d'", "x", nullptr,
       "绑定路径 /n:r[1]/m:z[1] 没有对应的节点"},
  };
  for (const auto& c : cases) {
    dataBinding b;
    b.xpath = c.xpath;
    b.prefixMappings = c.mappings;
    b.value = c.value;
    std::string out;
    Error err = setBoundValue(store, b, out);
    if (c.error) {
      ASSERT_TRUE(err) << c.name;
      EXPECT_EQ(err.message().rfind(c.error, 0), 0u) << c.name << ": " << err.message();
    } else {
      ASSERT_FALSE(err) << c.name << ": " << err.message();
      EXPECT_NE(out.find(c.want), std::string::npos) << c.name << ": " << out;
    }
  }
  // A part that is not well-formed XML, or one of 17 MiB (17 << 20 bytes), is refused with an
  // error rather than changed.
  dataBinding b{"", "", "/r[1]", "", "x"};
  std::string out;
  EXPECT_TRUE(setBoundValue("<r><unclosed></r>", b, out)) << "a part that is not well-formed";
  EXPECT_TRUE(setBoundValue(std::string(17 << 20, ' '), b, out)) << "an oversized part";
}

TEST(BoundControls, ChangedBindingsComeFromControlsThatHeldAPlaceholder) {
  auto control = [](const std::string& binding, const std::string& text) {
    return "<w:sdt><w:sdtPr>" + binding + "</w:sdtPr><w:sdtContent><w:p><w:r><w:t>" + text +
           "</w:t></w:r></w:p><w:p><w:r><w:t>第二行</w:t></w:r></w:p></w:sdtContent></w:sdt>";
  };
  const std::string a = "<w:dataBinding w:xpath=\"/a[1]\" w:storeItemID=\"{A}\"/>";
  const std::string b = "<w:dataBinding w:xpath=\"/b[1]\" w:storeItemID=\"{B}\"/>";
  const std::string c = "<w:dataBinding w:xpath=\"/c[1]\" w:storeItemID=\"{C}\"/>";
  std::string original = control(a, "{{标题}}") + control(b, "固定") + control(c, "{{未填}}");
  std::string filled = control(a, "R&amp;D") + control(b, "固定") + control(c, "{{未填}}");
  // Only a control whose original text held a {{...}} placeholder and whose text changed is
  // reported: b never held one, and c still shows its placeholder.
  std::vector<dataBinding> got = changedBindings(original, filled);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].tag, a);
  EXPECT_EQ(got[0].xpath, "/a[1]");
  EXPECT_EQ(got[0].storeItemID, "{A}");
  // tag keeps the whole dataBinding element, and the value is unescaped text with its paragraphs
  // joined by newlines.
  EXPECT_EQ(got[0].value, "R&D\n第二行");
}

TEST(FillTemplate, AnEntryNamedTwiceIsFilledOnceFromTheFirst) {
  test::TempDir dir;
  FieldValues v{{"标题", "通知"}};
  ASSERT_FALSE(FillTemplate(fixturePath("text/duplicate.docx"), dir / "out.docx", v, false));
  int documents = 0;
  for (auto& [name, data] : archiveEntries(dir / "out.docx")) {
    if (name != "word/document.xml") continue;
    ++documents;
    EXPECT_NE(data.find("通知"), std::string::npos);
    EXPECT_NE(data.find("第一份正文"), std::string::npos);
  }
  // Exactly one word/document.xml ends up in the output; it holds the first copy's text with the
  // title filled.
  EXPECT_EQ(documents, 1);
}

TEST(FillTemplate, RefusesPartsUnderAnotherPrefix) {
  test::TempDir dir;
  FieldValues v{{"标题", "通知"}};
  Error err = FillTemplate(fixturePath("text/ns0.docx"), dir / "out.docx", v, false);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            "模板的 word/document.xml 没有用 Word 通常的 w: 前缀书写（用的是ns0:），无法填充；"
            "请用 Word 或 WPS 打开模板，另存为 .docx 后再用");
  // The refusal comes before anything is written, so no output file exists.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.docx"));
}

}  // namespace
}  // namespace kestrin
