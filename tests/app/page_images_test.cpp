// Decoding and scaling of preview pages.
#include <gtest/gtest.h>

#include "app/actions/page_images.h"
#include "app/actions/preview_scale.h"
#include "app/state/model.h"
#include "tests/app/app_env.h"

namespace kestrin {
namespace {

// Builds a w×h premultiplied RGBA image from pixels given row by row, pixel (x, y) taken from
// index y·w + x, so pixels needs at least w·h entries; opaque qRgb values are the same
// premultiplied or not.
QImage rgbaImage(int w, int h, const std::vector<QRgb>& pixels) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, pixels[y * w + x]);
  return img;
}

TEST(ScaleImageBilinear, TwoByTwoToFourByFour) {
  // Red channel only, opaque: 0 100 / 200 40.
  QImage src = rgbaImage(2, 2, {qRgb(0, 0, 0), qRgb(100, 0, 0), qRgb(200, 0, 0), qRgb(40, 0, 0)});
  // Doubling each side maps output x to source x as (x + 0.5)·2/4 − 0.5, giving −0.25, 0.25, 0.75
  // and 1.25 for x = 0..3; the values outside 0..1 are clamped to the edge.
  QImage out = scaleImageBilinear(src, 4, 4);
  ASSERT_EQ(out.width(), 4);
  ASSERT_EQ(out.height(), 4);
  // The result is expected in the same premultiplied RGBA format as the source.
  EXPECT_EQ(out.format(), QImage::Format_RGBA8888_Premultiplied);
  // Row and column 0 lie before the first source centre: they take that row or column as it
  // is; row and column 3 lie past the last and take the last.
  const int want[4][4] = {
      {0, 25, 75, 100},
      {50, 59, 76, 85},    // sy = 0.25
      {150, 126, 79, 55},  // sy = 0.75
      {200, 160, 80, 40},
  };
  // Worked case (1, 1): the top row at sx = 0.25 gives 25, the bottom row gives 200 + 0.25·(40 −
  // 200) = 160, and sy = 0.25 mixes them as 0.75·25 + 0.25·160 = 58.75, expected as 59.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(qRed(out.pixel(x, y)), want[y][x]) << x << "," << y;
      // Every source pixel is opaque, so any blend of them must stay at alpha 255.
      EXPECT_EQ(qAlpha(out.pixel(x, y)), 255) << x << "," << y;
    }
}

// A null source still yields an image of the requested size filled with transparent black, and a
// negative width yields width 0 rather than an error.
TEST(ScaleImageBilinear, EmptySourceAndNegativeSizes) {
  QImage empty = scaleImageBilinear(QImage(), 3, 2);
  ASSERT_EQ(empty.size(), QSize(3, 2));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(empty.pixel(x, y), 0u);
  QImage src = rgbaImage(1, 1, {qRgb(9, 9, 9)});
  EXPECT_EQ(scaleImageBilinear(src, -5, 4).width(), 0);
}

// A straight-alpha ARGB32 pixel must come out premultiplied in RGBA8888 byte order, while an image
// already in that format is returned as the same image.
TEST(ToRGBA, PremultipliesStraightAlphaAndKeepsRGBA) {
  QImage straight(1, 1, QImage::Format_ARGB32);
  straight.setPixel(0, 0, qRgba(200, 100, 0, 128));
  QImage out = toRGBA(straight);
  ASSERT_EQ(out.format(), QImage::Format_RGBA8888_Premultiplied);
  // RGBA8888 stores bytes as R, G, B, A in memory, so p[0] is red whatever the host's endianness.
  const uchar* p = out.constScanLine(0);
  EXPECT_EQ(p[0], 100);  // 200·257 · 128·257 / 65535 = 25800, >> 8
  // Green follows the same arithmetic: 100·257 · 128·257 / 65535 ≈ 12900, and >> 8 gives 50.
  EXPECT_EQ(p[1], 50);
  EXPECT_EQ(p[2], 0);
  EXPECT_EQ(p[3], 128);

  QImage already = rgbaImage(1, 1, {qRgb(1, 2, 3)});
  // Equal cache keys show toRGBA handed back the input image itself for an input already
  // premultiplied RGBA.
  EXPECT_EQ(toRGBA(already).cacheKey(), already.cacheKey());
}

// decodePages drops the block of plain text and the empty block and keeps the two real PNGs in
// their input order, so page 1 is the half-size one.
TEST(DecodePages, SkipsBlocksThatAreNotPNG) {
  QImage page(30, 20, QImage::Format_RGB32);
  page.fill(qRgb(10, 20, 30));
  auto pages = decodePages({test::pngBytes(page), "not a png", "", test::pngBytes(page.scaled(15, 10))});
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].size(), QSize(30, 20));
  EXPECT_EQ(pages[1].size(), QSize(15, 10));
  // The RGB32 page comes back premultiplied RGBA; being opaque, its colour bytes are unchanged and
  // alpha is 255.
  EXPECT_EQ(pages[0].format(), QImage::Format_RGBA8888_Premultiplied);
  const uchar* p = pages[0].constScanLine(5);
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(p[1], 20);
  EXPECT_EQ(p[2], 30);
  EXPECT_EQ(p[3], 255);
}

// scaleImageBilinearPart must give exactly the pixels that the full scaleImageBilinear(w, h)
// result has inside the part, with the part clipped to the w×h result.
TEST(ScaleImageBilinearPart, IsThatPartOfTheWholeImage) {
  // A page with detail everywhere, so that any shift of the part would show.
  QImage src(173, 241, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x) src.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x ^ y) % 256));
  struct Case {
    const char* name;
    int w, h;
    QRect part, want;
  };
  // In the clipped case the 100×139 result cuts QRect(90, 130, 30, 30) to 100 − 90 = 10 wide and
  // 139 − 130 = 9 high; a part wholly outside yields an empty image.
  const Case cases[] = {
      {"inside, downscaled", 80, 111, QRect(13, 27, 40, 50), QRect(13, 27, 40, 50)},
      {"inside, upscaled", 700, 975, QRect(350, 600, 200, 300), QRect(350, 600, 200, 300)},
      {"first row and column", 300, 418, QRect(0, 0, 17, 9), QRect(0, 0, 17, 9)},
      {"past the edges is cut off", 100, 139, QRect(90, 130, 30, 30), QRect(90, 130, 10, 9)},
      {"outside altogether", 100, 139, QRect(200, 0, 10, 10), QRect()},
  };
  for (const auto& c : cases) {
    const QImage whole = scaleImageBilinear(src, c.w, c.h);
    const QImage part = scaleImageBilinearPart(src, c.w, c.h, c.part);
    // An empty expected rect means the part must have no size at all, and there are then no pixels
    // to compare.
    ASSERT_EQ(part.size(), c.want.size()) << c.name;
    if (c.want.isEmpty()) continue;
    // QImage equality compares pixels, so this checks the part was sampled with the same source
    // offsets as the whole image.
    EXPECT_EQ(part, whole.copy(c.want)) << c.name;
  }
}

// needsFor asks for whole pages lying one below the other in a view tall enough for them.
std::vector<PageNeed> needsFor(const std::vector<QSize>& sizes) {
  // Each page sits below the last with a 20 px gap; an empty size gets a null rect but still moves
  // y on by its height plus the gap.
  std::vector<QRect> rects;
  int y = 0;
  for (const QSize& s : sizes) {
    rects.emplace_back(s.isEmpty() ? QRect() : QRect(QPoint(0, y), s));
    y += s.height() + 20;
  }
  // The viewport and screen cover the whole stack, so every page with area is in view and nothing
  // caps its size.
  return previewScaleNeeds(rects, QRect(0, 0, 1000, y), QSize(1000, y));
}

TEST(EnsureScaled, ScalesOnABackgroundTaskAndKeepsWhatServes) {
  test::DataFolder data;
  auto st = NewAppState();
  QImage page(1653, 2338, QImage::Format_RGBA8888_Premultiplied);
  page.fill(QColor(30, 60, 90));
  st->previewPages = {page, QImage()};
  // 2338·600/1653 is about 848.6, which comes out as 848; the zoom of 1.5 below gives 900 wide and
  // 1272 high the same way.
  const QSize a4 = previewScaledSize(page, 600);
  ASSERT_EQ(a4, QSize(600, 848));
  // ensureScaled only starts the work: it returns with the task running and one empty entry per
  // page.
  st->ensureScaled(600, needsFor({a4, QSize()}));
  EXPECT_TRUE(st->scaleRunning);
  ASSERT_EQ(st->previewScaled.size(), 2u);
  EXPECT_TRUE(st->previewScaled[0].image.isNull()) << "nothing is scaled on the interface thread";
  ASSERT_TRUE(test::waitUntil([&] { return !st->scaleRunning; }));
  EXPECT_EQ(st->previewScaled[0].image.size(), QSize(600, 848));
  EXPECT_EQ(st->previewScaled[0].part, QRect(0, 0, 600, 848));
  EXPECT_EQ(st->previewScaled[0].image.pixel(300, 400), qRgb(30, 60, 90));
  EXPECT_TRUE(st->previewScaled[1].image.isNull()) << "a page with empty bounds gets no entry";
  // These record the width, the available width and the page count the copies were made for; the
  // repeat call below with the same values starts no task and keeps the same image.
  EXPECT_EQ(st->scaledForTarget, 600);
  EXPECT_EQ(st->scaledForAvail, 600);
  EXPECT_EQ(st->scaledForN, 2);

  const auto key = st->previewScaled[0].image.cacheKey();
  st->ensureScaled(600, needsFor({a4, QSize()}));
  EXPECT_FALSE(st->scaleRunning) << "a copy that serves is not scaled again";
  EXPECT_EQ(st->previewScaled[0].image.cacheKey(), key);

  // At zoom 1.5 the view asks for 900-wide pages, which the 600-wide copies cannot serve, so they
  // are cleared at once.
  st->previewZoom = 1.5f;
  st->ensureScaled(600, needsFor({previewScaledSize(page, 900), QSize()}));
  EXPECT_TRUE(st->previewScaled[0].image.isNull()) << "another zoom drops the old copies";
  ASSERT_TRUE(test::waitUntil([&] { return !st->scaleRunning; }));
  EXPECT_EQ(st->previewScaled[0].image.size(), QSize(900, 1272));

  // Work for a cache that was dropped meanwhile is thrown away when it comes back.
  st->previewZoom = 1.0f;
  st->ensureScaled(600, needsFor({a4, QSize()}));
  ASSERT_TRUE(st->scaleRunning);
  // Dropping the cache while the task runs means its result, when it arrives, is discarded and the
  // cache stays empty.
  st->invalidateScaled();
  ASSERT_TRUE(test::waitUntil([&] { return !st->scaleRunning; }));
  EXPECT_TRUE(st->previewScaled.empty());

  // A page the view no longer wants lets its copy go.
  st->ensureScaled(600, needsFor({a4, QSize()}));
  ASSERT_TRUE(test::waitUntil([&] { return !st->scaleRunning; }));
  ASSERT_FALSE(st->previewScaled[0].image.isNull());
  // With no needs at all, the existing entry stays but its image is released.
  st->ensureScaled(600, {});
  EXPECT_TRUE(st->previewScaled[0].image.isNull());
}

// Pages are 848 high with 25 px gaps, so page i starts at i·873; the pages in view and the nearest
// page with area on each side are wanted, and the part of each is capped at the larger of screen
// and viewport in each direction.
TEST(PreviewScaleNeeds, VisiblePagesAndOneEitherSideNoLargerThanTheScreen) {
  // rects lays out n pages of w × h one below the other, 25 px apart.
  auto rects = [](int n, int w, int h, int x = 0) {
    std::vector<QRect> out;
    for (int i = 0; i < n; ++i) out.emplace_back(x, i * (h + 25), w, h);
    return out;
  };
  struct Case {
    const char* name;
    std::vector<QRect> pages;
    QRect viewport;
    QSize screen;
    std::vector<size_t> want;
  };
  std::vector<QRect> withHole = rects(4, 600, 848);
  withHole[2] = QRect();
  // In the gap case the view spans 850 to 870, between page 0 ending at 848 and page 1 starting at
  // 873, so the pages either side are wanted; in the hole case page 3 is in view, page 2 has no
  // area and page 1 becomes the neighbour above.
  const Case cases[] = {
      {"two pages, the first in view", rects(2, 600, 848), QRect(0, 0, 600, 700),
       QSize(1920, 1080), {0, 1}},
      {"twenty pages, the eleventh in view", rects(20, 600, 848), QRect(0, 10 * 873, 600, 700),
       QSize(1920, 1080), {9, 10, 11}},
      {"two pages in view", rects(20, 600, 848), QRect(0, 5 * 873 + 600, 600, 700),
       QSize(1920, 1080), {4, 5, 6, 7}},
      {"zoom 4 in a wide window", rects(3, 7200, 10180, -2000), QRect(0, 3000, 1800, 950),
       QSize(1920, 1080), {0, 1}},
      {"a view in the gap between pages", rects(3, 600, 848), QRect(0, 850, 600, 20),
       QSize(600, 20), {0, 1}},
      {"a page without area is skipped", withHole, QRect(0, 3 * 873, 600, 700),
       QSize(1920, 1080), {1, 3}},
      {"a screen smaller than the view", rects(2, 600, 848), QRect(0, 0, 600, 700),
       QSize(300, 200), {0, 1}},
  };
  for (const auto& c : cases) {
    const auto needs = previewScaleNeeds(c.pages, c.viewport, c.screen);
    std::vector<size_t> got;
    for (const PageNeed& n : needs) {
      got.push_back(n.index);
      const QRect page = c.pages[n.index];
      EXPECT_EQ(n.size, page.size()) << c.name;
      // The part must lie within the page, and the cover within the part.
      EXPECT_TRUE(QRect(QPoint(0, 0), n.size).contains(n.part)) << c.name << " page " << n.index;
      EXPECT_TRUE(n.part.contains(n.cover)) << c.name << " page " << n.index;
      // The larger of screen and viewport is the limit, so a viewport bigger than the screen can
      // still be covered whole.
      EXPECT_LE(n.part.width(), std::max(c.screen.width(), c.viewport.width())) << c.name;
      EXPECT_LE(n.part.height(), std::max(c.screen.height(), c.viewport.height())) << c.name;
      // What is on screen of the page is covered.
      const QRect shown = c.viewport.intersected(page).translated(-page.topLeft());
      if (!shown.isEmpty()) {
        EXPECT_TRUE(n.cover.contains(shown)) << c.name << " page " << n.index;
      }
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
  // An empty viewport shows no page, so nothing is needed.
  EXPECT_TRUE(previewScaleNeeds(rects(2, 600, 848), QRect(), QSize(800, 600)).empty());
}

}  // namespace
}  // namespace kestrin
