// PDF pages drawn into page images: sizes, the pixel cap, orientation and file names.
#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <filesystem>
#include <memory>

#include "backend/office/pdfpages.h"
#include "backend/office/preview_image.h"
#include "tests/support/pdf_maker.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::makePDF;
using test::PageSpec;

// Wraps the one page in a PDF, loads it from memory with poppler and draws its first page at
// kPageDPI; if poppler cannot load it, an empty image comes back, so the size checks fail instead
// of dereferencing a null document.
RGBAImage render(const PageSpec& child) {
  std::string pdf = makePDF({child});
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(pdf.data(), int(pdf.size())));
  EXPECT_TRUE(doc);
  RGBAImage img;
  if (!doc) return img;
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  Error err = renderPDFPage(*page, kPageDPI, img);
  EXPECT_FALSE(err) << err.message();
  return img;
}

TEST(PDFPages, PageSizesAtTwoHundredDPI) {
  struct Case { const char* name; PageSpec child; int w, h; };
  // Worked numbers: 595.304 pt / 72 × 200 = 1653.6 → 1654 and 841.89 / 72 × 200 = 2338.6 → 2339,
  // and rotation swaps them. 14173.23 pt would be about 39370 px, so that side is cut to 8192, and
  // the other side follows the 5:1 ratio: 8192 / 5 = 1638.4 → 1638.
  const Case cases[] = {
      {"A4 as LibreOffice writes it", {"0 0 595.304 841.89", 0, ""}, 1654, 2339},
      {"A4 landscape by rotation", {"0 0 595.304 841.89", 90, ""}, 2339, 1654},
      // 5000 mm × 1000 mm: the longer side is capped, the ratio kept.
      {"very large page", {"0 0 14173.23 2834.646", 0, ""}, 8192, 1638},
      {"very tall page", {"0 0 2834.646 14173.23", 0, ""}, 1638, 8192},
  };
  for (const Case& c : cases) {
    RGBAImage img = render(c.child);
    EXPECT_EQ(img.width, c.w) << c.name;
    EXPECT_EQ(img.height, c.h) << c.name;
  }
}

TEST(PDFPages, DrawnOverOpaqueWhite) {
  RGBAImage blank = render({"0 0 72 72", 0, ""});
  // A 72-point page is one inch, so a width of 200 confirms that the rendering uses 200 pixels per
  // inch.
  ASSERT_EQ(blank.width, 200);
  EXPECT_TRUE(isImageAllWhite(blank));

  // A red square in the lower left quarter: PDF y runs upwards, image rows downwards.
  RGBAImage red = render({"0 0 72 72", 0, "1 0 0 rg 0 0 36 36 re f"});
  EXPECT_FALSE(isImageAllWhite(red));
  auto pixel = [&](int x, int y) {
    // Pixels are stored row by row with four bytes each, in RGBA order.
    const uint8_t* p = red.pixels.data() + (size_t(y) * size_t(red.width) + size_t(x)) * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // (10, 190) lies in the bottom-left 100 × 100 quarter of the 200 × 200 image and must be opaque
  // red; (190, 10) at the top right must stay white.
  EXPECT_EQ(pixel(10, 190), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(190, 10), (std::vector<int>{255, 255, 255, 255}));
}

TEST(PDFPages, OneFilePerPageInPageOrder) {
  test::TempDir dir;
  std::vector<PageSpec> specs;
  // Of the twelve pages, only the one at index 9, the tenth, carries a black 9 × 9 square.
  for (int i = 0; i < 12; ++i) specs.push_back({"0 0 36 36", 0, i == 9 ? "0 g 0 0 9 9 re f" : ""});
  std::vector<std::string> pages;
  ASSERT_FALSE(writePDFPagePNGs(makePDF(specs), dir.path, pages));
  ASSERT_EQ(pages.size(), 12u);
  // File names count from 1 in three zero-padded digits, so index 9 is page-010.png.
  EXPECT_EQ(pages[0], dir / "page-001.png");
  EXPECT_EQ(pages[9], dir / "page-010.png");
  EXPECT_EQ(pages[11], dir / "page-012.png");
  RGBAImage tenth;
  ASSERT_FALSE(decodePNG(test::readText(pages[9]), tenth));
  EXPECT_FALSE(isImageAllWhite(tenth)) << "the tenth page is the one with the square";
}

TEST(PDFPages, UnreadableOrEmptyPDFFails) {
  test::TempDir dir;
  std::vector<std::string> pages;
  EXPECT_EQ(writePDFPagePNGs("not a pdf", dir.path, pages).message(), "排版结果（PDF）无法读取");
  EXPECT_EQ(writePDFPagePNGs(makePDF({}), dir.path, pages).message(),
            "未取得分页信息（PDF 页数为 0）");
  EXPECT_TRUE(pages.empty());
  // Neither failure writes a single file into the output folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

}  // namespace
}  // namespace kestrin
