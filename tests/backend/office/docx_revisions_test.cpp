// Tracked changes laid out as accepted: which marks count, and the copy that asks for the
// final view.
#include <gtest/gtest.h>

#include "backend/base/zipio.h"
#include "backend/office/docx_revisions.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::TempDir;

// Returns the named part's text, or "<no archive>" when openZip reports an error and "<missing>"
// when the entry has no index or cannot be read, so tests can compare against these markers
// directly.
std::string entry(const std::string& docx, const std::string& name) {
  ZipArchive a;
  std::string out;
  if (openZip(docx, a)) return "<no archive>";
  int64_t i = zipEntryIndex(a, name);
  if (i < 0 || readZipEntry(a, i, out)) return "<missing>";
  return out;
}

// showFile runs showRevisionsAsAccepted on the file in and writes what it made to out.
Error showFile(const std::string& in, const std::string& out, bool& rewritten) {
  // The output is written only when there is no error and the call reports a rewrite, so a
  // document without marks leaves out.docx unwritten, which the no-marks test relies on.
  std::string copy;
  Error err = showRevisionsAsAccepted(test::readText(in), copy, rewritten);
  if (!err && rewritten) test::writeText(out, copy);
  return err;
}

// Each search restarts one byte after the last hit, so overlapping hits count: "aa" in "aaa" gives
// 2.
size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(Revisions, MarksThatCount) {
  struct Case { const char* xml; bool marked; };
  // Only the change elements themselves count. A bare opening "<w:ins>" is enough, but delText
  // outside w:del, field instructions and moveFromRangeStart do not count, even though
  // "moveFromRangeStart" begins with "moveFrom".
  const Case cases[] = {
      {R"(<w:ins w:id="1"><w:r><w:t>a</w:t></w:r></w:ins>)", true},
      {R"(<w:del w:id="1"><w:r><w:delText>a</w:delText></w:r></w:del>)", true},
      {"<w:ins>", true},
      {R"(<w:moveFrom w:id="3">)", true},
      {R"(<w:moveTo w:id="3">)", true},
      {R"(<w:rPr><w:rPrChange w:id="4"/></w:rPr>)", true},
      {R"(<w:r><w:instrText> PAGE </w:instrText></w:r>)", false},
      {R"(<w:r><w:delText>a</w:delText></w:r>)", false},
      {R"(<w:moveFromRangeStart w:id="5"/><w:moveToRangeEnd w:id="5"/>)", false},
      {R"(<w:p><w:r><w:t>plain</w:t></w:r></w:p>)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasRevisionMarks(c.xml), c.marked) << c.xml;
}

TEST(Revisions, DocumentWithoutMarksIsNotCopied) {
  TempDir dir;
  test::writeZip(dir / "in.docx", test::minimalDocx("<w:p><w:r><w:t>a</w:t></w:r></w:p>"));
  // Starts true so the test can see the call clear the flag.
  bool rewritten = true;
  ASSERT_FALSE(showFile(dir / "in.docx", dir / "out.docx", rewritten));
  EXPECT_FALSE(rewritten);
  EXPECT_EQ(test::readText(dir / "out.docx"), "");
}

TEST(Revisions, CopyWithoutSettingsGainsThePart) {
  TempDir dir;
  test::writeZip(dir / "in.docx",
                 test::minimalDocx(R"(<w:p><w:ins w:id="1"><w:r><w:t>a</w:t></w:r></w:ins></w:p>)"));
  // The original file is read first, to show that rewriting leaves the input byte for byte
  // unchanged.
  std::string before = test::readText(dir / "in.docx");
  bool rewritten = false;
  ASSERT_FALSE(showFile(dir / "in.docx", dir / "out.docx", rewritten));
  EXPECT_TRUE(rewritten);
  EXPECT_EQ(test::readText(dir / "in.docx"), before);
  EXPECT_NE(entry(dir / "out.docx", "word/settings.xml").find(R"(<w:revisionView w:insDel="0")"),
            std::string::npos);
  EXPECT_NE(entry(dir / "out.docx", "word/_rels/document.xml.rels").find(R"(Target="settings.xml")"),
            std::string::npos);
  EXPECT_NE(entry(dir / "out.docx", "[Content_Types].xml").find(R"(PartName="/word/settings.xml")"),
            std::string::npos);
  // Only the settings part, its relationship and its content type are added; the body part is
  // copied as it was.
  EXPECT_EQ(entry(dir / "out.docx", "word/document.xml"), entry(dir / "in.docx", "word/document.xml"));
}

TEST(Revisions, ExistingViewSettingIsReplaced) {
  TempDir dir;
  // The w:del here is enough to mark the document as revised, so the settings part is rewritten.
  auto parts = test::minimalDocx(R"(<w:p><w:del w:id="1"><w:r><w:delText>a</w:delText></w:r></w:del></w:p>)");
  parts.push_back({"word/settings.xml",
                   R"(<?xml version="1.0"?><w:settings xmlns:w="x"><w:zoom w:percent="100"/>)"
                   R"(<w:revisionView w:markup="1" w:insDel="1"/><w:trackRevisions/></w:settings>)"});
  test::writeZip(dir / "in.docx", parts);
  bool rewritten = false;
  ASSERT_FALSE(showFile(dir / "in.docx", dir / "out.docx", rewritten));
  std::string settings = entry(dir / "out.docx", "word/settings.xml");
  // The old element, with markup="1" and insDel="1", must be replaced rather than joined by a
  // second one, while unrelated settings such as zoom survive.
  EXPECT_EQ(count(settings, "<w:revisionView"), 1u) << settings;
  EXPECT_NE(settings.find(R"(<w:revisionView w:insDel="0" w:formatting="0"/>)"), std::string::npos);
  EXPECT_NE(settings.find(R"(<w:zoom w:percent="100"/>)"), std::string::npos);
  EXPECT_EQ(entry(dir / "out.docx", "word/_rels/document.xml.rels"), "<missing>")
      << "an existing settings part needs no new relationship";
}

}  // namespace
}  // namespace kestrin
