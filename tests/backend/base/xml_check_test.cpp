// The lenient XML scanner and the well-formedness check that guards every filled part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/base/xml_check.h"
#include "backend/base/xml_scan.h"
#include "tests/support/xmlcheck.h"

namespace kestrin {
namespace {

TEST(XmlScan, FindsEachPieceOfMarkup) {
  struct Case {
    const char* name;
    std::string xml;
    // Each token: S start, / end, E empty tag, c comment, i instruction, C CDATA, D declaration,
    // then the tag's name or the markup itself, "…" when the input cut it off.
    std::vector<std::string> tokens;
  };
  auto describe = [](std::string_view xml) {
    std::vector<std::string> out;
    XmlToken t;
    for (size_t pos = 0; nextXmlToken(xml, pos, t); pos = t.end) {
      const char* kind = "S/EciCD" + size_t(t.kind);
      std::string s(1, *kind);
      s += t.name.empty() ? std::string(xml.substr(t.begin, t.end - t.begin)) : std::string(t.name);
      if (!t.closed) s += "…";
      out.push_back(s);
    }
    return out;
  };
  const Case cases[] = {
      {"start, empty and end tags", "<w:p a=\"1\"><w:tab/></w:p>", {"Sw:p", "Ew:tab", "/w:p"}},
      {"a > inside a quoted value does not end the tag", "<v:shape style='a>b'/>x",
       {"Ev:shape"}},
      {"comments, instructions and CDATA hold what looks like tags",
       "<?xml version=\"1.0\"?><!-- <w:p> --><a><![CDATA[<b>]]></a>",
       {"i<?xml version=\"1.0\"?>", "c<!-- <w:p> -->", "Sa", "C<![CDATA[<b>]]>", "/a"}},
      {"a stray quote does not swallow the rest", "<a b=\"x><c/>", {"Sa…", "Ec"}},
      {"markup cut off by the end", "<a><b c=\"1\"", {"Sa", "Sb…"}},
      {"a declaration with an internal subset", "<!DOCTYPE a [<!ENTITY e \"x\">]><a/>",
       {"D<!DOCTYPE a [<!ENTITY e \"x\">]>", "Ea"}},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.xml), c.tokens) << c.name;
}

TEST(XmlScan, Attributes) {
  std::string_view v;
  ASSERT_TRUE(xmlAttribute(" w:val=\"a b\"  w:fldCharType = 'begin'", "w:fldCharType", v));
  EXPECT_EQ(v, "begin");
  ASSERT_TRUE(xmlAttribute(" w:val=\"a b\"", "w:val", v));
  EXPECT_EQ(v, "a b");
  EXPECT_FALSE(xmlAttribute(" w:valx=\"1\" x:w:val=\"2\"", "w:val", v));
  EXPECT_FALSE(xmlAttribute(" broken \"", "w:val", v));
}

TEST(WellFormedXml, AgreesWithARealParser) {
  const char* ns = " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  auto doc = [&](const std::string& body) { return "<w:document" + std::string(ns) + ">" + body + "</w:document>"; };
  struct Case {
    const char* name;
    std::string xml;
    const char* problem;  // "" when well-formed, else the start of the message
  };
  const Case cases[] = {
      {"a filled document", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" +
           doc("<w:p><w:r><w:t xml:space=\"preserve\">A&amp;B &#x4E2D;&#20013; &lt;&gt;</w:t></w:r></w:p>"),
       ""},
      {"comments, CDATA and > in text", doc("<!-- 注 --><w:t><![CDATA[<x>]]> a > b</w:t>"), ""},
      {"a start tag swallowed by a merge", doc("<w:p><w:r><w:t>x</w:t></w:r></w:txbxContent></w:p>"),
       "第 "},
      {"an end tag left over", doc("<w:p></w:p></w:p>"), "第 "},
      {"an element never closed", doc("<w:p><w:r>"), "第 "},
      {"an undeclared prefix", doc("<v:shape/>"), "第 "},
      {"an unquoted attribute", doc("<w:p w:a=1/>"), "第 "},
      {"a repeated attribute", doc("<w:p w:a=\"1\" w:a=\"2\"/>"), "第 "},
      {"an entity XML does not know", doc("<w:t>&nbsp;</w:t>"), "第 "},
      {"a character reference to a control character", doc("<w:t>&#1;</w:t>"), "第 "},
      {"a raw control character", doc("<w:t>\x0C</w:t>"), "第 "},
      {"broken UTF-8", doc("<w:t>\xC0\xAF</w:t>"), "第 "},
      {"< in an attribute value", doc("<w:p w:a=\"<\"/>"), "第 "},
      {"two roots", doc("") + "<w:x" + ns + "/>", "第 "},
      {"text after the root", doc("") + "x", "第 "},
      {"no root", "<?xml version=\"1.0\"?>", "第 "},
      {"a declaration not at the start", " <?xml version=\"1.0\"?>" + doc(""), "第 "},
      {"a document type", "<!DOCTYPE w:document>" + doc(""), "第 "},
      {"]]> in text", doc("<w:t>]]></w:t>"), "第 "},
  };
  for (const Case& c : cases) {
    Error err = checkWellFormedXML(c.xml);
    std::string want = c.problem;
    if (want.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.message();
    } else {
      ASSERT_TRUE(err) << c.name;
      EXPECT_EQ(err.message().rfind(want, 0), 0u) << c.name << ": " << err.message();
    }
    // libxml2 takes a document type declaration as well-formed; word processors refuse it.
    if (std::string(c.name) != "a document type") {
      EXPECT_EQ(test::xmlProblem(c.xml).empty(), want.empty()) << c.name;
    }
  }
}

TEST(WellFormedXml, NamesTheProblemAndWhereItIs) {
  const std::string xml = "<a xmlns:w=\"u\"><w:p><w:r></w:p></a>";
  Error err = checkWellFormedXML(xml);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "第 " + std::to_string(xml.find("</w:p>")) + " 字节: 结束标签 </w:p> 与 <w:r> 不匹配");
}

}  // namespace
}  // namespace kestrin
