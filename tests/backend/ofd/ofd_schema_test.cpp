// The schema check every OFD-writing test calls (tests/support/ofd_schema): it holds the
// project's own sample package of the reader tests, and it catches parts that break the
// GB/T 33190 schemas.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "backend/base/fsutil.h"
#include "tests/support/ofd_schema.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

// readParts reads every .xml file below dir as the package entry of the same relative name.
std::map<std::string, std::string> readParts(const std::string& dir) {
  std::map<std::string, std::string> parts;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().extension() != ".xml") continue;
    std::string xml;
    EXPECT_FALSE(readFile(e.path().string(), xml)) << e.path();
    parts[std::filesystem::relative(e.path(), dir).generic_string()] = xml;
  }
  return parts;
}

TEST(OfdSchema, TheReaderTestsSamplePackageIsValid) {
  const auto parts = readParts(test::sourceDir() + "/tests/ofd_reader/fixtures/notice");
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(test::ofdPartsSchemaProblems(parts), "");
}

TEST(OfdSchema, PartsThatBreakTheSchemasAreNamed) {
  const std::string ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
  const std::string ofd = "<ofd:OFD " + ns + " Version=\"1.0\" DocType=\"OFD\"><ofd:DocBody>"
                          "<ofd:DocInfo><ofd:DocID>a</ofd:DocID>";
  const std::string root = "</ofd:DocInfo><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                           "</ofd:DocBody></ofd:OFD>";
  struct Case {
    const char* name;
    std::map<std::string, std::string> parts;
    std::string want;  // a piece of the problem, "" for a valid package
  };
  const Case cases[] = {
      {"valid", {{"OFD.xml", ofd + "<ofd:CreationDate>2026-01-02</ofd:CreationDate><ofd:Creator>墨衡</ofd:Creator>" + root}}, ""},
      {"creator before the date", {{"OFD.xml", ofd + "<ofd:Creator>墨衡</ofd:Creator><ofd:CreationDate>2026-01-02</ofd:CreationDate>" + root}},
       "OFD.xml: breaks OFD.xsd: Element '{http://www.ofdspec.org/2016}CreationDate': This element is not expected."},
      {"no date", {{"OFD.xml", ofd + "<ofd:CreationDate>1969</ofd:CreationDate>" + root}}, "is not a valid value of the atomic type 'xs:date'"},
      {"not well-formed", {{"OFD.xml", ofd + "<ofd:Title>\xEF\xBF\xBE</ofd:Title>" + root}}, "OFD.xml: not well-formed"},
      {"no schema", {{"OFD.xml", ofd + root}, {"Doc_0/x.xml", "<ofd:Font " + ns + "/>"}}, "Doc_0/x.xml: no OFD schema has the root element Font"},
      {"other namespace", {{"OFD.xml", "<OFD Version=\"1.0\" DocType=\"OFD\"/>"}}, "not in the OFD namespace"},
      {"no OFD.xml", {}, "OFD.xml: missing"},
  };
  for (const Case& c : cases) {
    std::string got = test::ofdPartsSchemaProblems(c.parts);
    if (c.want.empty()) EXPECT_EQ(got, "") << c.name;
    else EXPECT_NE(got.find(c.want), std::string::npos) << c.name << ": " << got;
  }
  EXPECT_NE(test::ofdSchemaProblems("not a zip").find("not a ZIP archive"), std::string::npos);
}

}  // namespace
}  // namespace kestrin
