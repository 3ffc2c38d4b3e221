// Decoding and scaling of preview pages.
#include <gtest/gtest.h>

#include "app/actions/page_images.h"
#include "app/state/model.h"
#include "tests/app/app_env.h"

namespace kestrin {
namespace {

QImage rgbaImage(int w, int h, const std::vector<QRgb>& pixels) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, pixels[y * w + x]);
  return img;
}

TEST(ScaleImageBilinear, TwoByTwoToFourByFour) {
  // Red channel only, opaque: 0 100 / 200 40.
  QImage src = rgbaImage(2, 2, {qRgb(0, 0, 0), qRgb(100, 0, 0), qRgb(200, 0, 0), qRgb(40, 0, 0)});
  QImage out = scaleImageBilinear(src, 4, 4);
  ASSERT_EQ(out.width(), 4);
  ASSERT_EQ(out.height(), 4);
  EXPECT_EQ(out.format(), QImage::Format_RGBA8888_Premultiplied);
  // Row and column 0 lie before the first source centre: they take that row or column as it
  // is; row and column 3 lie past the last and take the last.
  const int want[4][4] = {
      {0, 25, 75, 100},
      {50, 59, 76, 85},    // sy = 0.25
      {150, 126, 79, 55},  // sy = 0.75
      {200, 160, 80, 40},
  };
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(qRed(out.pixel(x, y)), want[y][x]) << x << "," << y;
      EXPECT_EQ(qAlpha(out.pixel(x, y)), 255) << x << "," << y;
    }
}

TEST(ScaleImageBilinear, EmptySourceAndNegativeSizes) {
  QImage empty = scaleImageBilinear(QImage(), 3, 2);
  ASSERT_EQ(empty.size(), QSize(3, 2));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(empty.pixel(x, y), 0u);
  QImage src = rgbaImage(1, 1, {qRgb(9, 9, 9)});
  EXPECT_EQ(scaleImageBilinear(src, -5, 4).width(), 0);
}

TEST(ToRGBA, PremultipliesStraightAlphaAndKeepsRGBA) {
  QImage straight(1, 1, QImage::Format_ARGB32);
  straight.setPixel(0, 0, qRgba(200, 100, 0, 128));
  QImage out = toRGBA(straight);
  ASSERT_EQ(out.format(), QImage::Format_RGBA8888_Premultiplied);
  const uchar* p = out.constScanLine(0);
  EXPECT_EQ(p[0], 100);  // 200·257 · 128·257 / 65535 = 25800, >> 8
  EXPECT_EQ(p[1], 50);
  EXPECT_EQ(p[2], 0);
  EXPECT_EQ(p[3], 128);

  QImage already = rgbaImage(1, 1, {qRgb(1, 2, 3)});
  EXPECT_EQ(toRGBA(already).cacheKey(), already.cacheKey());
}

TEST(DecodePages, SkipsBlocksThatAreNotPNG) {
  QImage page(30, 20, QImage::Format_RGB32);
  page.fill(qRgb(10, 20, 30));
  auto pages = decodePages({test::pngBytes(page), "not a png", "", test::pngBytes(page.scaled(15, 10))});
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].size(), QSize(30, 20));
  EXPECT_EQ(pages[1].size(), QSize(15, 10));
  EXPECT_EQ(pages[0].format(), QImage::Format_RGBA8888_Premultiplied);
  const uchar* p = pages[0].constScanLine(5);
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(p[1], 20);
  EXPECT_EQ(p[2], 30);
  EXPECT_EQ(p[3], 255);
}

TEST(EnsureScaled, A4PageAtWidth600AndTheCache) {
  auto st = NewAppState();
  QImage page(1653, 2338, QImage::Format_RGBA8888_Premultiplied);
  page.fill(Qt::white);
  st->previewPages = {page, QImage()};
  st->ensureScaled(600);
  ASSERT_EQ(st->previewScaled.size(), 2u);
  EXPECT_EQ(st->previewScaled[0].size(), QSize(600, 848));
  EXPECT_TRUE(st->previewScaled[1].isNull()) << "a page with empty bounds gets no entry";
  EXPECT_EQ(st->scaledForTarget, 600);
  EXPECT_EQ(st->scaledForAvail, 600);
  EXPECT_EQ(st->scaledForN, 2);

  const auto key = st->previewScaled[0].cacheKey();
  st->ensureScaled(600);
  EXPECT_EQ(st->previewScaled[0].cacheKey(), key) << "unchanged width and zoom reuse the cache";

  st->previewZoom = 1.5f;
  st->invalidateScaled();
  EXPECT_TRUE(st->previewScaled.empty());
  st->ensureScaled(600);
  EXPECT_EQ(st->previewScaled[0].size(), QSize(900, 1272));

  st->ensureScaled(0);  // no width yet: still at least one pixel
  EXPECT_EQ(st->previewScaled[0].width(), 1);
}

}  // namespace
}  // namespace kestrin
