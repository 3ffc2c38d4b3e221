// The usual prefixes of the Office Open XML namespaces, whatever prefixes a part declares.
#include <gtest/gtest.h>

#include <string>

#include "backend/base/xml_namespaces.h"

namespace kestrin {
namespace {

const std::string W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const std::string MC = "http://schemas.openxmlformats.org/markup-compatibility/2006";
const std::string SYMEX = "http://schemas.microsoft.com/office/word/2015/wordml/symex";

TEST(XmlNamespaces, WhetherAPartNeedsRenaming) {
  struct Case { const char* name; std::string xml; bool usual; };
  const Case cases[] = {
      {"Word's own prefixes", "<w:document xmlns:w=\"" + W + "\" xmlns:mc=\"" + MC + "\"/>", true},
      {"no declaration at all", "<w:p><w:r/></w:p>", true},
      {"an unknown namespace", "<w:document xmlns:w=\"" + W + "\" xmlns:x=\"urn:x\"/>", true},
      {"ns0 for WordprocessingML", "<ns0:document xmlns:ns0=\"" + W + "\"/>", false},
      {"the default namespace", "<document xmlns=\"" + W + "\"/>", false},
      {"w bound to something else", "<w:a xmlns:w=\"urn:x\"/>", false},
      {"a declaration deeper down", "<w:p xmlns:w=\"" + W + "\"><x:r xmlns:x=\"" + MC + "\"/></w:p>", false},
      {"xmlns in text is no declaration", "<w:t xmlns:w=\"" + W + "\">xmlns:a=\"" + W + "\"</w:t>", true},
  };
  for (const auto& c : cases) EXPECT_EQ(hasUsualPrefixes(c.xml), c.usual) << c.name;
}

TEST(XmlNamespaces, NamesGetTheirUsualPrefixes) {
  struct Case { const char* name; std::string xml, want; };
  const Case cases[] = {
      {"elements, attributes and end tags",
       "<ns0:p xmlns:ns0=\"" + W + "\"><ns0:r><ns0:t ns0:val=\"1\" xml:space=\"preserve\">a&lt;b</ns0:t></ns0:r></ns0:p>",
       "<w:p xmlns:w=\"" + W + "\"><w:r><w:t w:val=\"1\" xml:space=\"preserve\">a&lt;b</w:t></w:r></w:p>"},
      {"the default namespace; unprefixed attributes stay",
       "<document xmlns=\"" + W + "\"><p id=\"1\"/></document>",
       "<w:document xmlns=\"" + W + "\"><w:p id=\"1\"/></w:document>"},
      {"a declaration holds only inside its element",
       "<a><n:p xmlns:n=\"" + W + "\"/><n:p/></a>", "<a><w:p xmlns:w=\"" + W + "\"/><n:p/></a>"},
      {"a usual prefix of another namespace steps aside",
       "<r xmlns:w=\"urn:x\" xmlns:n=\"" + W + "\"><w:x/><n:p/></r>",
       "<r xmlns:w_=\"urn:x\" xmlns:w=\"" + W + "\"><w_:x/><w:p/></r>"},
      {"prefixes named by markup compatibility",
       "<n:r xmlns:n=\"" + W + "\" xmlns:m=\"" + MC + "\" xmlns:s=\"" + SYMEX + "\" m:Ignorable=\"s\">"
       "<m:AlternateContent><m:Choice Requires=\"s\"><s:symEx s:char=\"1F44D\"/></m:Choice>"
       "</m:AlternateContent></n:r>",
       "<w:r xmlns:w=\"" + W + "\" xmlns:mc=\"" + MC + "\" xmlns:w16se=\"" + SYMEX + "\" mc:Ignorable=\"w16se\">"
       "<mc:AlternateContent><mc:Choice Requires=\"w16se\"><w16se:symEx w16se:char=\"1F44D\"/></mc:Choice>"
       "</mc:AlternateContent></w:r>"},
      {"undeclared prefixes, comments and broken markup stay as they are",
       "<n:p xmlns:n=\"" + W + "\"><!-- <n:x/> --><q:r/><n:t", "<w:p xmlns:w=\"" + W + "\"><!-- <n:x/> --><q:r/><w:t"},
  };
  for (const auto& c : cases) EXPECT_EQ(withUsualPrefixes(c.xml), c.want) << c.name;
}

TEST(XmlNamespaces, PrefixOfWordprocessingML) {
  EXPECT_EQ(wordNamespacePrefix("<w:document xmlns:w=\"" + W + "\"/>"), "w");
  EXPECT_EQ(wordNamespacePrefix("<ns0:document xmlns:ns0=\"" + W + "\"/>"), "ns0");
  EXPECT_EQ(wordNamespacePrefix("<document xmlns=\"" + W + "\"/>"), "");
  EXPECT_EQ(wordNamespacePrefix("<w:document/>"), "w");
}

}  // namespace
}  // namespace kestrin
