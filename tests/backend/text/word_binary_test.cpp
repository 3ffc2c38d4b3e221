// What a file given as a legacy Word document holds, told from its content: real files of other
// programs (tests/fixtures/public-word/SOURCES.md) and copies of them with one thing changed.
#include <gtest/gtest.h>

#include "backend/base/compound_file.h"
#include "backend/text/doc_extract.h"
#include "backend/text/word_binary.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

std::string publicWord(const std::string& name) {
  return test::readText(test::sourceDir() + "/tests/fixtures/public-word/" + name);
}

// withStreamName returns the document with its main stream's directory name spelt otherwise.
std::string withStreamName(std::string doc, const std::string& name) {
  auto wide = [](const std::string& s) {
    std::string w;
    for (char c : s) w += {c, '\0'};
    return w;
  };
  size_t at = doc.find(wide("WordDocument"));
  if (at != std::string::npos) doc.replace(at, 24, wide(name));
  return doc;
}

TEST(WordBinary, KindsOfRealFiles) {
  const std::string plain = publicWord("harmless-clean.doc");
  ASSERT_FALSE(plain.empty());
  std::string brokenDirectory = plain;
  brokenDirectory[0x30] = 0x50;  // the directory's first sector points past the file
  struct Case {
    const char* name;
    std::string bytes;
    WordBinary want;
  };
  const Case cases[] = {
      {"Word 97-2003", plain, WordBinary::Word},
      {"stream name in lower case", withStreamName(plain, "worddocument"), WordBinary::Word},
      {"stream name in upper case", withStreamName(plain, "WORDDOCUMENT"), WordBinary::Word},
      {"Word for Windows 2.0, no container", publicWord("NEWSSLID.DOC"), WordBinary::Word},
      {"Word 97-2003 with a password", publicWord("encrypted.doc"), WordBinary::Locked},
      {"Word 2007 with a password", publicWord("encrypted.docx"), WordBinary::Locked},
      // A directory this reader cannot follow may still open in the office, when the main
      // stream's name stands in the file.
      {"a damaged directory", brokenDirectory, WordBinary::Word},
      {"another stream only", withStreamName(plain, "WordDocumenX"), WordBinary::Other},
      {"the directory cut off", plain.substr(0, 12000), WordBinary::Other},
      {"RTF", "{\\rtf1\\ansi 正文}", WordBinary::Other},
      {"a web page", "<html><body>正文</body></html>", WordBinary::Other},
      {"nothing", "", WordBinary::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(wordBinaryKind(c.bytes), c.want) << c.name;
}

TEST(CompoundFile, DirectoryAndStreamsOfARealDocument) {
  const std::string doc = publicWord("harmless-clean.doc");
  CompoundFile file;
  ASSERT_FALSE(readCompoundFile(doc, file));
  EXPECT_EQ(file.entries[0].name, "Root Entry");
  const CompoundEntry* main = findCompoundStream(file, "worddocument");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->name, "WordDocument");
  std::string fib;
  ASSERT_FALSE(readStreamStart(file, *main, 4, fib));
  EXPECT_EQ(fib.substr(0, 2), "\xEC\xA5");  // Word 97's identifier
  // A stream below the cut-off lives in the mini stream.
  const CompoundEntry* small = findCompoundStream(file, "\x01" "CompObj");
  ASSERT_NE(small, nullptr);
  ASSERT_LT(small->size, file.miniStreamCutoff);
  std::string header;
  ASSERT_FALSE(readStreamStart(file, *small, 4, header));
  EXPECT_EQ(header, std::string("\x01\x00\xFE\xFF", 4));  // the object stream's header

  EXPECT_TRUE(compoundHasStream(withStreamName(doc, "WORDDOCUMENT"), "WordDocument"));
  EXPECT_FALSE(compoundHasStream(doc, "Workbook"));
  EXPECT_TRUE(readCompoundFile(doc.substr(0, 12000), file)) << "a cut-off directory is damaged";
  // The directory's chain made a loop: the reader stops and calls the file damaged.
  auto le32 = [&](size_t at) {
    return uint32_t(uint8_t(doc[at])) | uint32_t(uint8_t(doc[at + 1])) << 8 |
           uint32_t(uint8_t(doc[at + 2])) << 16 | uint32_t(uint8_t(doc[at + 3])) << 24;
  };
  const uint32_t directory = le32(0x30), firstFatSector = le32(0x4C);
  ASSERT_LT(directory, 128u);
  std::string looped = doc;
  const size_t entry = (firstFatSector + 1) * 512 + 4 * directory;
  for (int b = 0; b < 4; ++b) looped[entry + size_t(b)] = char((directory >> (8 * b)) & 0xFF);
  EXPECT_TRUE(readCompoundFile(looped, file));
  EXPECT_TRUE(readCompoundFile("not a compound file", file));
}

// A password-protected .docx is a compound file, and a legacy document may be renamed .docx:
// both are told apart without the office.
TEST(WordBinary, LockedDocumentsAreRefusedByName) {
  for (const char* name : {"encrypted.doc", "encrypted.docx"}) {
    std::string text;
    Error err = ExtractText(std::string("来文") + (name + 9), publicWord(name), text);
    ASSERT_TRUE(err) << name;
    EXPECT_EQ(err.message(), kLockedDocument) << name;
  }
}

}  // namespace
}  // namespace kestrin
