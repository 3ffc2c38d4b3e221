// The preview panel: zoom steps, pan clamping, centring, and what the toolbar and the body show.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "app/ui/colors.h"
#include "app/ui/ui_main.h"
#include "app/ui/ui_preview.h"
#include "app/ui/widgets.h"
#include "tests/app/ui_env.h"

namespace kestrin {
namespace {

using Ev = PreviewPointerEvent;

Ev scroll(float amount, bool ctrl = true) {
  Ev e;
  e.kind = Ev::Scroll;
  e.scrollY = amount;
  e.ctrl = ctrl;
  return e;
}

Ev pointer(Ev::Kind kind, float x, bool primary = true, bool mouse = true) {
  Ev e;
  e.kind = kind;
  e.x = x;
  e.primary = primary;
  e.mouse = mouse;
  return e;
}

QImage page(int w = 1653, int h = 2338) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::white);
  return img;
}

TEST(PreviewZoom, StepsAndLimits) {
  test::DataFolder data;
  auto st = NewAppState();
  for (int i = 0; i < 14; ++i) previewCustomEvents(*st, {scroll(1)});
  EXPECT_NEAR(st->previewZoom, std::pow(1.1, 14), 1e-3);
  EXPECT_NEAR(st->previewZoom, 3.80, 0.005);
  previewCustomEvents(*st, {scroll(1)});
  EXPECT_FLOAT_EQ(st->previewZoom, 4.0f);

  st->previewZoom = 1.0f;
  for (int i = 0; i < 12; ++i) previewCustomEvents(*st, {scroll(-120)});
  EXPECT_GT(st->previewZoom, 0.3f);
  previewCustomEvents(*st, {scroll(-120)});
  EXPECT_FLOAT_EQ(st->previewZoom, 0.3f);

  // Without Ctrl, or without an amount, the wheel leaves the zoom alone.
  previewCustomEvents(*st, {scroll(120, false), scroll(0)});
  EXPECT_FLOAT_EQ(st->previewZoom, 0.3f);
}

TEST(PreviewZoom, StepDropsTheScaledPages) {
  test::DataFolder data;
  auto st = NewAppState();
  st->previewPages = {page()};
  st->ensureScaled(600);
  ASSERT_EQ(st->previewScaled.size(), 1u);
  previewCustomEvents(*st, {scroll(1)});
  EXPECT_TRUE(st->previewScaled.empty());
  st->ensureScaled(600);
  EXPECT_EQ(st->previewScaled[0].width(), 660);
}

TEST(PreviewPage, GeometryAndPanClamping) {
  struct Case {
    const char* name;
    float zoom;
    int offsetIn;
    int wantX, wantTW, wantOffset;
  };
  const Case cases[] = {
      {"zoom 2 drag left 100", 2.0f, -100, -100, 1600, -100},
      {"zoom 2 beyond the left end", 2.0f, -1000, -800, 1600, -800},
      {"zoom 2 beyond the right end", 2.0f, 30, 0, 1600, 0},
      {"zoom 1 stays put", 1.0f, -100, 0, 800, -100},
      {"zoom 0.5 centred", 0.5f, -40, 200, 400, -40},
  };
  for (const auto& c : cases) {
    int offset = c.offsetIn;
    PageGeometry g = previewPageGeometry(1653, 2338, 800, c.zoom, offset);
    EXPECT_FALSE(g.empty) << c.name;
    EXPECT_EQ(g.x, c.wantX) << c.name;
    EXPECT_EQ(g.tw, c.wantTW) << c.name;
    EXPECT_EQ(g.th, static_cast<int>(static_cast<float>(c.wantTW) / 1653.0f * 2338.0f)) << c.name;
    EXPECT_EQ(offset, c.wantOffset) << c.name;
  }
  int offset = 0;
  EXPECT_TRUE(previewPageGeometry(0, 100, 800, 1.0f, offset).empty);
  // An element without width lays the page out as if it were 400 wide.
  EXPECT_EQ(previewPageGeometry(100, 100, 0, 1.0f, offset).tw, 400);
}

TEST(PreviewPage, DragPansAndOnlyAMousePrimaryPressStartsIt) {
  test::DataFolder data;
  auto st = NewAppState();
  previewCustomEvents(*st, {pointer(Ev::Press, 500), pointer(Ev::Drag, 450),
                            pointer(Ev::Drag, 400), pointer(Ev::Release, 400)});
  EXPECT_EQ(st->previewOffsetX, -100);
  EXPECT_FALSE(st->previewPanning);
  // Moves after the release, a touch press and a secondary-button press do nothing.
  previewCustomEvents(*st, {pointer(Ev::Drag, 0), pointer(Ev::Press, 10, true, false),
                            pointer(Ev::Drag, 300), pointer(Ev::Press, 10, false),
                            pointer(Ev::Drag, 300)});
  EXPECT_EQ(st->previewOffsetX, -100);
  previewCustomEvents(*st, {pointer(Ev::Press, 0), pointer(Ev::Cancel, 0), pointer(Ev::Drag, 50)});
  EXPECT_EQ(st->previewOffsetX, -100);
}

TEST(PreviewList, ShortDocumentsSitCentred) {
  const std::vector<QImage> one{page(1000, 1000)};
  const int est = previewHeightEstimate(one, 400, 1.0f);
  EXPECT_EQ(est, 19 + 400 + 2);
  EXPECT_EQ(previewTopSpacer(est, 800), (800 - est) / 2);
  EXPECT_EQ(previewTopSpacer(est, est + 1), 0);  // half a pixel is no spacer
  const std::vector<QImage> three(3, page(1000, 1000));
  EXPECT_EQ(previewTopSpacer(previewHeightEstimate(three, 400, 1.0f), 800), 0);
}

struct PreviewUi : ::testing::Test {
  test::UiWindow ui;
  PreviewPanel& panel() { return *ui.screen().preview(); }
};

TEST_F(PreviewUi, EmptyBodyShowsHintOrStatus) {
  QLabel* empty = panel().body()->emptyLabel();
  EXPECT_TRUE(empty->isVisible());
  EXPECT_TRUE(empty->text().contains(QStringLiteral("逐页渲染")));
  EXPECT_FALSE(panel().statusLabel()->isVisible());
  EXPECT_FALSE(panel().pageCountLabel()->isVisible());

  ui.st->setPreviewStatus("预览失败: 转换超时", "err");
  ui.frame();
  EXPECT_EQ(empty->text(), QStringLiteral("预览失败: 转换超时"));
  EXPECT_EQ(empty->palette().color(QPalette::WindowText), qcolor(colorErr));
  EXPECT_EQ(panel().statusLabel()->text(), QStringLiteral("（预览失败: 转换超时）"));
}

TEST_F(PreviewUi, ToolbarWithPagesBusyStatusAndFontNotice) {
  ui.st->previewPages = {page(), page()};
  ui.st->setPreviewStatus("正在渲染真实版面…", "busy");
  ui.st->fontMissing = true;
  ui.frame();
  EXPECT_EQ(panel().statusLabel()->text(), QStringLiteral("（正在渲染真实版面…）"));
  EXPECT_EQ(panel().statusLabel()->palette().color(QPalette::WindowText), qcolor(colorBusy));
  EXPECT_EQ(panel().pageCountLabel()->text(), QStringLiteral("共 2 页"));
  EXPECT_FALSE(panel().body()->emptyLabel()->isVisible());
  // The old pages stay visible below a busy status.
  EXPECT_FALSE(panel().body()->pageRect(0).isEmpty());

  // The notice stands between the page count and the export buttons.
  QWidget* notice = panel().fontNotice();
  const QPoint noticeAt = notice->mapTo(&panel(), QPoint(0, 0));
  const QPoint countAt = panel().pageCountLabel()->mapTo(&panel(), QPoint(0, 0));
  const QPoint buttonAt = panel().exportWordButton()->mapTo(&panel(), QPoint(0, 0));
  EXPECT_GT(noticeAt.x(), countAt.x());
  EXPECT_LT(noticeAt.x() + notice->width(), buttonAt.x() + 1);
  EXPECT_FALSE(panel().fontNotice()->fullText().isEmpty());

  ui.st->fontMissing = false;
  ui.frame();
  EXPECT_TRUE(panel().fontNotice()->fullText().isEmpty());
}

TEST_F(PreviewUi, PagesFillTheBodyWidthAndLongDocumentsScroll) {
  // A landscape page is shorter than the body: it sits vertically centred, without scrolling.
  ui.st->previewPages = {page(2000, 1000)};
  ui.frame();
  PreviewBody* body = panel().body();
  const QRect content = body->contentRect();
  QRect r = body->pageRect(0);
  EXPECT_EQ(r.width(), content.width());
  EXPECT_EQ(r.left(), content.left() + 1);
  const int estimate = previewHeightEstimate(ui.st->previewPages, content.width(), 1.0f);
  EXPECT_EQ(r.top(), content.top() + (content.height() - estimate) / 2 + 1);
  EXPECT_FALSE(body->scrollBar()->isVisible());

  ui.st->previewPages.assign(4, page());
  ui.st->invalidateScaled();
  ui.frame();
  EXPECT_EQ(body->pageRect(0).top(), content.top() + 1) << "a long document starts at the top";
  EXPECT_TRUE(body->scrollBar()->isVisible());
  EXPECT_GT(body->scrollBar()->maximum(), 0);
  ASSERT_EQ(ui.st->previewScaled.size(), 4u);
  EXPECT_EQ(ui.st->previewScaled[0].width(), content.width());
}

TEST_F(PreviewUi, CtrlWheelZoomsAndDragPansThroughTheWindow) {
  ui.st->previewPages = {page()};
  ui.frame();
  PreviewBody* body = panel().body();
  const QPoint at = body->contentRect().center();
  QWheelEvent towardsUser(at, body->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
  for (int i = 0; i < 8; ++i) QCoreApplication::sendEvent(body, &towardsUser);
  ui.frame();
  EXPECT_NEAR(ui.st->previewZoom, std::pow(1.1, 8), 1e-3);
  const int W = body->contentRect().width();
  EXPECT_EQ(body->pageRect(0).width(), static_cast<int>(ui.st->previewZoom * W));

  test::pressAt(body, at);
  QMouseEvent move(QEvent::MouseMove, QPointF(at - QPoint(150, 0)),
                   QPointF(body->mapToGlobal(at - QPoint(150, 0))), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(body, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(body->mapToGlobal(at)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(body, &release);
  ui.frame();
  EXPECT_EQ(ui.st->previewOffsetX, -150);
  EXPECT_EQ(body->pageRect(0).left(), body->contentRect().left() + 1 - 150);
  EXPECT_FALSE(ui.st->previewPanning);
}

}  // namespace
}  // namespace kestrin
