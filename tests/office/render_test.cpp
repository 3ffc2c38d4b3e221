// PDF export and page rendering through the real LibreOffice.
#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <filesystem>
#include <memory>

#include "backend/base/pngio.h"
#include "backend/office/preview_image.h"
#include "backend/office/wordcom.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::TempDir;

// pdfPageTexts returns the text of each page of the PDF file.
std::vector<std::string> pdfPageTexts(const std::string& path) {
  std::vector<std::string> texts;
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc) return texts;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    auto utf8 = page->text().to_utf8();
    texts.emplace_back(utf8.begin(), utf8.end());
  }
  return texts;
}

const char* kA4 =
    R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
    R"(<w:pgMar w:top="2098" w:right="1474" w:bottom="1984" w:left="1588" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr>)";

TEST(OfficePDF, RevisionsAcceptedAndPageFieldsUpToDate) {
  TempDir dir;
  // Page 2 carries a PAGE field whose stored result is stale, and tracked changes.
  test::writeZip(
      dir / "in.docx",
      test::minimalDocx(
          R"(<w:p><w:r><w:t>第一页</w:t></w:r><w:r><w:br w:type="page"/></w:r></w:p>)"
          R"(<w:p><w:r><w:t xml:space="preserve">本页页码 </w:t></w:r>)"
          R"(<w:fldSimple w:instr=" PAGE "><w:r><w:t>9</w:t></w:r></w:fldSimple></w:p>)"
          R"(<w:p><w:r><w:t xml:space="preserve">保留 </w:t></w:r>)"
          R"(<w:ins w:id="1" w:author="a" w:date="2026-01-01T00:00:00Z"><w:r><w:t>新增内容</w:t></w:r></w:ins>)"
          R"(<w:del w:id="2" w:author="a" w:date="2026-01-01T00:00:00Z"><w:r><w:delText>删除内容</w:delText></w:r></w:del></w:p>)" +
          std::string(kA4)));
  std::string before = test::readText(dir / "in.docx");

  Error err = docxToPDF(dir / "in.docx", dir / "out.pdf");
  ASSERT_FALSE(err) << err.message();
  std::vector<std::string> pages = pdfPageTexts(dir / "out.pdf");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[0].find("第一页"), std::string::npos);
  EXPECT_NE(pages[1].find("本页页码 2"), std::string::npos) << pages[1];
  EXPECT_NE(pages[1].find("新增内容"), std::string::npos) << pages[1];
  EXPECT_EQ(pages[1].find("删除内容"), std::string::npos) << pages[1];
  EXPECT_EQ(test::readText(dir / "in.docx"), before) << "the source changed";
}

TEST(OfficeRender, RendererModeWritesA4PagesThatAreNotBlank) {
  TempDir dir;
  test::writeZip(dir / "in.docx",
                 test::minimalDocx(R"(<w:p><w:r><w:t>渲染测试 Render</w:t></w:r></w:p>)" +
                                   std::string(kA4)));
  std::string out = dir / "new/pages";
  auto r = test::runProcess({test::uiPath(), "--as-preview-renderer", dir / "in.docx", out});
  ASSERT_EQ(r.exitCode, 0) << test::readText(out + "/error.txt");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(out))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"page-001.png"});

  RGBAImage img;
  ASSERT_FALSE(decodePNG(test::readText(out + "/page-001.png"), img));
  EXPECT_EQ(img.width, 1654);
  EXPECT_EQ(img.height, 2339);
  EXPECT_FALSE(isImageAllWhite(img));
}

}  // namespace
}  // namespace kestrin
