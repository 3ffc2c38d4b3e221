// Text of legacy .doc sources, converted by the real LibreOffice.
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/office/office_linux.h"
#include "backend/text/doc_extract.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Temporary files go to a folder of the test's own, so it can see what is left behind.
struct PrivateTemp {
  TempDir dir;
  ScopedEnv tmp{"TMPDIR", dir / "tmp"};
  PrivateTemp() { std::filesystem::create_directories(dir / "tmp"); }
  bool empty() const { return std::filesystem::is_empty(dir / "tmp"); }
};

TEST(DocText, LegacyDocMadeByLibreOffice) {
  PrivateTemp temp;
  std::string doc = test::readText(test::sourceDir() + "/tests/fixtures/text/lists.doc");
  ASSERT_FALSE(doc.empty());
  std::string text;
  Error err = ExtractText("旧公文.DOC", doc, text);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(text.rfind("关于开展安全检查的通知\n一、工作目标\n二、工作安排\n三、有关要求\n"
                       "各单位要高度重视。\n1. 总体要求\n2. 时间安排\n（一）加强领导\n（二）落实责任\n"
                       "姓名\n张三\n特此通知。\n", 0), 0u) << text;
  EXPECT_NE(text.find("办公室\n2024\n"), std::string::npos) << text;
  EXPECT_TRUE(temp.empty()) << "the temporary .doc or its conversion was left behind";
}

TEST(DocText, LegacyDocWithAFootnoteKeepsItsFileName) {
  PrivateTemp temp;
  // LibreOffice saves the two-page document with its footnote and FILENAME field as .doc, as
  // an office worker would have it.
  std::string docx = test::readText(test::sourceDir() + "/tests/fixtures/text/legacy.docx");
  OfficeTask save;
  save.input = docx;
  save.inputExt = "docx";
  save.format = "doc";
  save.commandLine = true;
  std::string doc;
  OfficeResult saved = officeRun(save, doc);
  ASSERT_EQ(saved.failed, OfficeStep::None) << saved.cause.message();

  std::string text;
  Error err = ExtractText("/home/张三/公文/二〇二四年工作要点.doc", doc, text);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(text.rfind("关于报送材料的通知\n各单位：请按时报送。\n", 0), 0u) << text;
  EXPECT_NE(text.find("文件：二〇二四年工作要点.doc\n"), std::string::npos) << text;
  EXPECT_TRUE(temp.empty()) << "the temporary copy or its conversion was left behind";
}

// Word files of every version LibreOffice reads are read: a Word for Windows 2.0 file without a
// compound container, and a Word 97 file whose main stream's name is spelt in another case
// (tests/fixtures/public-word/SOURCES.md).
TEST(DocText, EveryWordVersionLibreOfficeReads) {
  PrivateTemp temp;
  const std::string folder = test::sourceDir() + "/tests/fixtures/public-word/";
  std::string text;
  Error err = ExtractText("NEWSSLID.DOC", test::readText(folder + "NEWSSLID.DOC"), text);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(text.rfind("Introduction to NEWS\nfor users of MS-DOS and UNIX systems\n", 0), 0u) << text;

  std::string doc = test::readText(folder + "harmless-clean.doc");
  const std::string wide("W\0o\0r\0d\0D\0o\0c\0u\0m\0e\0n\0t\0", 24);
  doc.replace(doc.find(wide), wide.size(), std::string("W\0O\0R\0D\0D\0O\0C\0U\0M\0E\0N\0T\0", 24));
  err = ExtractText("upper.doc", doc, text);
  ASSERT_FALSE(err) << err.message();
  EXPECT_NE(text.find("This is a harmless test document."), std::string::npos) << text;
  EXPECT_TRUE(temp.empty());
}

TEST(DocText, FailedConversionLeavesNoTemporaryFiles) {
  PrivateTemp temp;
  setOfficeProgramForTesting(temp.dir / "no-such-soffice");
  std::string text;
  // The signature of a compound file and the name of a Word document's stream: enough to be
  // handed to the office, which is not there.
  const std::string doc = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) +
                          std::string("W\0o\0r\0d\0D\0o\0c\0u\0m\0e\0n\0t\0", 24) + "旧文档";
  Error err = ExtractText("a.doc", doc, text);
  setOfficeProgramForTesting("");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("无法启动 LibreOffice", 0), 0u) << err.message();
  EXPECT_EQ(text, "");
  EXPECT_TRUE(temp.empty()) << "the temporary .doc was left behind";
}

}  // namespace
}  // namespace kestrin
