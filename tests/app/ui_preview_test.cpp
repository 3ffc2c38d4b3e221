// The preview panel: zoom steps, pan clamping, centring, and what the toolbar and the body show.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "app/actions/preview_scale.h"
#include "app/ui/colors.h"
#include "app/ui/ui_aisettings.h"
#include "app/ui/ui_main.h"
#include "app/ui/ui_preview.h"
#include "app/ui/widgets.h"
#include "tests/app/ui_env.h"

namespace kestrin {
namespace {

using Ev = PreviewPointerEvent;

// Builds a wheel event for previewCustomEvents: scrollY is the amount, and ctrl defaults to held,
// since only a Ctrl wheel zooms.
Ev scroll(float amount, bool ctrl = true) {
  Ev e;
  e.kind = Ev::Scroll;
  e.scrollY = amount;
  e.ctrl = ctrl;
  return e;
}

// Builds a pointer event at x. primary=false gives another button and mouse=false gives touch; the
// pan test below shows that neither starts a pan.
Ev pointer(Ev::Kind kind, float x, bool primary = true, bool mouse = true) {
  Ev e;
  e.kind = kind;
  e.x = x;
  e.primary = primary;
  e.mouse = mouse;
  return e;
}

// A plain white page image, portrait 1653 by 2338 unless sizes are given.
QImage page(int w = 1653, int h = 2338) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::white);
  return img;
}

// Each Ctrl step multiplies the zoom by 1.1 whatever its size, so scroll(1) is one step in and
// scroll(-120) one step out. 1.1^14 is about 3.797; a fifteenth step would give 4.177 and is held
// at 4.
TEST(PreviewZoom, StepsAndLimits) {
  test::DataFolder data;
  auto st = NewAppState();
  for (int i = 0; i < 14; ++i) previewCustomEvents(*st, {scroll(1)});
  EXPECT_NEAR(st->previewZoom, std::pow(1.1, 14), 1e-3);
  EXPECT_NEAR(st->previewZoom, 3.80, 0.005);
  previewCustomEvents(*st, {scroll(1)});
  EXPECT_FLOAT_EQ(st->previewZoom, 4.0f);

  st->previewZoom = 1.0f;
  // Zooming out, 1.1^-12 is about 0.319, still above the floor; the thirteenth step would give
  // 0.290 and is held at 0.3.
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
  // needs is re-evaluated on each call, so it asks for the size that matches the zoom at that
  // moment, in a 600 by 800 view.
  auto needs = [&] {
    const QSize size = previewScaledSize(st->previewPages[0], previewScaleTarget(600, st->previewZoom));
    return previewScaleNeeds({QRect(QPoint(0, 0), size)}, QRect(0, 0, 600, 800), QSize(4000, 4000));
  };
  st->ensureScaled(600, needs());
  ASSERT_TRUE(test::waitUntil([&] { return !st->scaleRunning; }));
  ASSERT_EQ(st->previewScaled.size(), 1u);
  const uint64_t epoch = st->scaleEpoch->load();
  // One zoom step drops the copies and moves scaleEpoch on.
  previewCustomEvents(*st, {scroll(1)});
  EXPECT_TRUE(st->previewScaled.empty());
  EXPECT_NE(st->scaleEpoch->load(), epoch) << "a scaling task for the old zoom stops";
  st->ensureScaled(600, needs());
  ASSERT_TRUE(test::waitUntil([&] { return !st->scaleRunning; }));
  // The new copy is 600 times 1.1, so 660 wide.
  EXPECT_EQ(st->previewScaled[0].image.width(), 660);
}

// previewPageGeometry takes the image size, the element width, the zoom and an offset, which it
// may clamp in place.
TEST(PreviewPage, GeometryAndPanClamping) {
  struct Case {
    const char* name;
    float zoom;
    int offsetIn;
    int wantX, wantTW, wantOffset;
  };
  // At zoom 2 the page is 1600 wide in 800, so the offset may run from -800 to 0 and x follows it.
  // At zoom 1 and below, x ignores the offset, which is left as given, and at 0.5 the 400-wide
  // page sits at (800 - 400) / 2 = 200.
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
    // The height keeps the image's ratio and is truncated: 1600 / 1653 * 2338 gives 2263.
    EXPECT_EQ(g.th, static_cast<int>(static_cast<float>(c.wantTW) / 1653.0f * 2338.0f)) << c.name;
    EXPECT_EQ(offset, c.wantOffset) << c.name;
  }
  int offset = 0;
  // A page image without width gives an empty geometry.
  EXPECT_TRUE(previewPageGeometry(0, 100, 800, 1.0f, offset).empty);
  // An element without width lays the page out as if it were 400 wide.
  EXPECT_EQ(previewPageGeometry(100, 100, 0, 1.0f, offset).tw, 400);
}

TEST(PreviewPage, DragPansAndOnlyAMousePrimaryPressStartsIt) {
  test::DataFolder data;
  auto st = NewAppState();
  // Press at 500 and drag to 400: the offset moves by the same -100, and the release ends the pan.
  previewCustomEvents(*st, {pointer(Ev::Press, 500), pointer(Ev::Drag, 450),
                            pointer(Ev::Drag, 400), pointer(Ev::Release, 400)});
  EXPECT_EQ(st->previewOffsetX, -100);
  EXPECT_FALSE(st->previewPanning);
  // Moves after the release, a touch press and a secondary-button press do nothing.
  previewCustomEvents(*st, {pointer(Ev::Drag, 0), pointer(Ev::Press, 10, true, false),
                            pointer(Ev::Drag, 300), pointer(Ev::Press, 10, false),
                            pointer(Ev::Drag, 300)});
  EXPECT_EQ(st->previewOffsetX, -100);
  // Cancel ends a pan as a release does, so the drag after it moves nothing.
  previewCustomEvents(*st, {pointer(Ev::Press, 0), pointer(Ev::Cancel, 0), pointer(Ev::Drag, 50)});
  EXPECT_EQ(st->previewOffsetX, -100);
}

TEST(PreviewList, ShortDocumentsSitCentred) {
  const std::vector<QImage> one{page(1000, 1000)};
  const int est = previewHeightEstimate(one, 400, 1.0f);
  // One square page at width 400 is 400 tall, and the estimate adds 19 and 2 to it, giving 421.
  EXPECT_EQ(est, 19 + 400 + 2);
  // With an 800 view, (800 - 421) / 2 gives a spacer of 189.
  EXPECT_EQ(previewTopSpacer(est, 800), (800 - est) / 2);
  EXPECT_EQ(previewTopSpacer(est, est + 1), 0);  // half a pixel is no spacer
  const std::vector<QImage> three(3, page(1000, 1000));
  // Three such pages need more than 800, so there is no spacer.
  EXPECT_EQ(previewTopSpacer(previewHeightEstimate(three, 400, 1.0f), 800), 0);
}

struct PreviewUi : ::testing::Test {
  test::UiWindow ui;
  PreviewPanel& panel() { return *ui.screen().preview(); }
};

// With no pages the body shows a hint. Once a status is set, the same label shows the status in
// the error colour, and the toolbar repeats it in full-width brackets.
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
  ui.st->fontSubstitutes = {{"方正小标宋简体", "Noto Serif CJK SC 粗体", false}};
  ui.frame();
  EXPECT_EQ(panel().statusLabel()->text(), QStringLiteral("（正在渲染真实版面…）"));
  EXPECT_EQ(panel().statusLabel()->palette().color(QPalette::WindowText), qcolor(colorBusy));
  EXPECT_EQ(panel().pageCountLabel()->text(), QStringLiteral("共 2 页"));
  // With pages, the empty label hides and the count reads 共 2 页.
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
  // Any substitute gives the notice some text; clearing them empties it.
  EXPECT_FALSE(panel().fontNotice()->fullText().isEmpty());

  ui.st->fontSubstitutes.clear();
  ui.frame();
  EXPECT_TRUE(panel().fontNotice()->fullText().isEmpty());
}

TEST_F(PreviewUi, FontNoticeSaysWhatStandsInAndKeepsItsDistance) {
  using Subs = std::vector<FaceSubstitute>;
  const Subs title = {{"方正小标宋简体", "Noto Serif CJK SC 粗体", true}};
  const Subs three = {{"方正小标宋简体", "Noto Serif CJK SC 粗体", true},
                      {"仿宋", "Noto Serif CJK SC", true},
                      {"楷体", "AR PL UKai CN", true}};
  // The third member decides the wording. When every entry has true, the notice names each face
  // and what replaces it, joined by 、, in the warning colour; when any has false, only those faces
  // are listed, each in 「」, in the error colour.
  const Subs lacking = {{"方正小标宋简体", "Noto Serif CJK SC 粗体", false},
                        {"仿宋", "Noto Serif CJK SC", true},
                        {"楷体", "AR PL UKai CN", false}};
  struct Case {
    const char* name;
    int windowWidth;
    Subs subs;
    const char* want;
    QRgb colour;
  };
  // The full text does not depend on the width: 1024 and 1280 expect the same words.
  const Case cases[] = {
      {"title stand-in, 1280 wide", 1280, title,
       "未安装：方正小标宋简体，预览以 Noto Serif CJK SC 粗体 代替", colorWarn},
      {"three stand-ins, 1280 wide", 1280, three,
       "未安装：方正小标宋简体、仿宋、楷体，预览以 Noto Serif CJK SC 粗体、Noto Serif CJK SC、"
       "AR PL UKai CN 代替",
       colorWarn},
      {"stand-ins missing, 1280 wide", 1280, lacking,
       "缺少「方正小标宋简体」「楷体」字体，请安装后重新预览", colorErr},
      {"three stand-ins, 1024 wide", 1024, three,
       "未安装：方正小标宋简体、仿宋、楷体，预览以 Noto Serif CJK SC 粗体、Noto Serif CJK SC、"
       "AR PL UKai CN 代替",
       colorWarn},
      {"stand-ins missing, 1024 wide", 1024, lacking,
       "缺少「方正小标宋简体」「楷体」字体，请安装后重新预览", colorErr},
      {"installed", 1024, {}, "", colorErr},
  };
  ui.st->previewPages = {page(), page()};
  ui.st->setPreviewStatus("预览已更新", "ok");
  for (const auto& c : cases) {
    ui.win->resize(c.windowWidth, 700);
    ui.st->fontSubstitutes = c.subs;
    ui.frame();
    ElidedLabel* notice = panel().fontNotice();
    EXPECT_EQ(notice->fullText().toStdString(), c.want) << c.name;
    // With no substitutes the text is empty, and colour and spacing are not checked, so the colour
    // given for that case goes unused.
    if (c.subs.empty()) continue;
    EXPECT_EQ(notice->palette().color(QPalette::WindowText), qcolor(c.colour)) << c.name;
    EXPECT_EQ(notice->toolTip(), notice->fullText()) << c.name;
    // The texts before the notice are whole, and a gap keeps them apart from it.
    for (QLabel* l : {panel().statusLabel(), panel().pageCountLabel(), panel().zoomLabel()})
      EXPECT_GE(l->width(), l->sizeHint().width()) << c.name << ": " << l->text().toStdString();
    // The notice must start at least 12 right of the zoom label and end no later than the export
    // button's left edge.
    const int zoomRight = panel().zoomLabel()->mapTo(&panel(), QPoint(panel().zoomLabel()->width(), 0)).x();
    const int noticeLeft = notice->mapTo(&panel(), QPoint(0, 0)).x();
    const int buttonLeft = panel().exportWordButton()->mapTo(&panel(), QPoint(0, 0)).x();
    EXPECT_GE(noticeLeft - zoomRight, 12) << c.name;
    EXPECT_LE(noticeLeft + notice->width(), buttonLeft) << c.name;
  }
}

TEST_F(PreviewUi, PagesFillTheBodyWidthAndLongDocumentsScroll) {
  // A landscape page is shorter than the body: it sits vertically centred, without scrolling.
  ui.st->previewPages = {page(2000, 1000)};
  ui.frame();
  PreviewBody* body = panel().body();
  const QRect content = body->contentRect();
  QRect r = body->pageRect(0);
  // A landscape page at 100% is as wide as the content. Its left edge and its top sit one pixel
  // in, with the top below the centring spacer of (height - estimate) / 2.
  EXPECT_EQ(r.width(), content.width());
  EXPECT_EQ(r.left(), content.left() + 1);
  const int estimate = previewHeightEstimate(ui.st->previewPages, content.width(), 1.0f);
  EXPECT_EQ(r.top(), content.top() + (content.height() - estimate) / 2 + 1);
  EXPECT_FALSE(body->scrollBar()->isVisible());

  ui.st->previewPages.assign(4, page());
  // The pages are replaced in the state directly, so the scaled copies are invalidated by hand
  // before the frame.
  ui.st->invalidateScaled();
  ui.frame();
  EXPECT_EQ(body->pageRect(0).top(), content.top() + 1) << "a long document starts at the top";
  EXPECT_TRUE(body->scrollBar()->isVisible());
  EXPECT_GT(body->scrollBar()->maximum(), 0);
  ASSERT_TRUE(test::waitUntil([&] { return body->scaledCopyReady(0); }));
  // At 100% the copy for page 0 is as wide as the content.
  EXPECT_EQ(ui.st->previewScaled[0].size.width(), content.width());
}

TEST_F(PreviewUi, CtrlWheelZoomsAndDragPansThroughTheWindow) {
  ui.st->previewPages = {page()};
  ui.frame();
  PreviewBody* body = panel().body();
  const QPoint at = body->contentRect().center();
  // Eight steps with the wheel turned towards the user give 1.1^8, about 2.144.
  QWheelEvent towardsUser(at, body->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
  for (int i = 0; i < 8; ++i) QCoreApplication::sendEvent(body, &towardsUser);
  ui.frame();
  EXPECT_NEAR(ui.st->previewZoom, std::pow(1.1, 8), 1e-3);
  const int W = body->contentRect().width();
  // The page width is the zoom times the content width, truncated.
  EXPECT_EQ(body->pageRect(0).width(), static_cast<int>(ui.st->previewZoom * W));
  // Zooming at the centre kept the page's middle there: the page is already panned by half
  // of what it grew.
  const int zoomedAt = ui.st->previewOffsetX;
  EXPECT_NEAR(zoomedAt, -(body->pageRect(0).width() - W) / 2, 2);

  test::pressAt(body, at);
  // The move carries the left button in its buttons and none as its own button, as a drag does;
  // 150 to the left pans the page by a further -150.
  QMouseEvent move(QEvent::MouseMove, QPointF(at - QPoint(150, 0)),
                   QPointF(body->mapToGlobal(at - QPoint(150, 0))), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(body, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(body->mapToGlobal(at)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(body, &release);
  ui.frame();
  EXPECT_EQ(ui.st->previewOffsetX, zoomedAt - 150);
  // The drawn page follows the offset, one pixel in from the content's left edge.
  EXPECT_EQ(body->pageRect(0).left(), body->contentRect().left() + 1 + zoomedAt - 150);
  EXPECT_FALSE(ui.st->previewPanning);
}

// A page of one colour, so any pixel inside it shows whether the page was drawn.
QImage colourPage(QRgb colour) {
  QImage img(1653, 2338, QImage::Format_RGBA8888_Premultiplied);
  img.fill(QColor::fromRgb(colour));
  return img;
}

// ctrlWheel turns the wheel with Ctrl held at point at of the body; a negative delta turns it
// towards the user, which zooms in.
void ctrlWheel(PreviewBody* body, QPoint at, int delta) {
  QWheelEvent ev(at, body->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                 Qt::ControlModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(body, &ev);
}

TEST_F(PreviewUi, AZoomStepShowsTheZoomedPagesAtOnce) {
  const QRgb blue = qRgb(40, 90, 160);
  ui.st->previewPages = {colourPage(blue), colourPage(blue)};
  ui.frame();
  PreviewBody* body = panel().body();
  // Start from a ready copy at 100%, so each step below changes a zoom that already had one.
  ASSERT_TRUE(test::waitUntil([&] { return body->scaledCopyReady(0); }));
  ui.frame();
  struct Case {
    const char* name;
    int delta;
    int steps;
  };
  // The cases go in 1, then 3 more, then out 5: a net step out, 1.1^-1, about 0.909, shown as 91%.
  const Case cases[] = {
      {"one step in", -120, 1},
      {"three more steps in", -120, 3},
      {"five steps out", 120, 5},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < c.steps; ++i) {
      ctrlWheel(body, body->contentRect().center(), c.delta);
      // One frame, without waiting for the scaled copies: the pages must show already.
      ui.frame();
      const QImage shot = body->grab().toImage();
      const QRect page = body->pageRect(0);
      ASSERT_FALSE(page.isEmpty()) << c.name;
      EXPECT_EQ(page.width(), static_cast<int>(ui.st->previewZoom * body->contentRect().width()))
          << c.name;
      // Only the visible part is sampled, because at high zoom the page runs past the content.
      const QPoint at = page.intersected(body->contentRect()).center();
      EXPECT_EQ(shot.pixel(at), blue) << c.name << " step " << i;
      EXPECT_EQ(panel().zoomLabel()->text(), zoomText(ui.st->previewZoom)) << c.name;
    }
  }
  EXPECT_NEAR(ui.st->previewZoom, std::pow(1.1, -1), 1e-3);
  EXPECT_EQ(panel().zoomLabel()->text(), QStringLiteral("91%"));
  ASSERT_TRUE(test::waitUntil([&] { return body->scaledCopyReady(0); }))
      << "the scaled copy follows";
}

// Zoom is anchored at the pointer: the point's fraction across and down its page before the steps
// must stay under the pointer, within 2 pixels, after each one.
TEST_F(PreviewUi, ZoomKeepsThePointUnderThePointerInPlace) {
  ui.st->previewPages.assign(3, page());
  ui.frame();
  PreviewBody* body = panel().body();
  struct Case {
    const char* name;
    QPointF at;          // where the pointer is, as a fraction of the list area
    int stepsAtCentre;   // zoom-in steps at the centre first
    int delta;           // then these steps at the pointer
    int steps;
  };
  const Case cases[] = {
      {"in, upper left", {0.25, 0.3}, 0, -120, 4},
      {"in, lower right", {0.85, 0.8}, 0, -120, 3},
      {"out, left", {0.2, 0.6}, 5, 120, 3},
  };
  for (const auto& c : cases) {
    // Each case starts from 100%, with no pan and the top of the list in view.
    ui.st->previewZoom = 1.0f;
    ui.st->invalidateScaled();
    ui.st->previewOffsetX = 0;
    body->scrollBar()->setValue(0);
    ui.frame();
    for (int i = 0; i < c.stepsAtCentre; ++i) {
      ctrlWheel(body, body->contentRect().center(), -120);
      ui.frame();
    }
    const QRect content = body->contentRect();
    const QPoint at = content.topLeft() + QPoint(static_cast<int>(c.at.x() * content.width()),
                                                 static_cast<int>(c.at.y() * content.height()));
    size_t index = 0;
    while (index < 3 && !body->pageRect(index).contains(at)) ++index;
    ASSERT_LT(index, 3u) << c.name;
    const QRect before = body->pageRect(index);
    const double fx = double(at.x() - before.left()) / before.width();
    const double fy = double(at.y() - before.top()) / before.height();
    // In the out, left case the zoom starts at 1.1^5, about 1.61, and three steps out end at
    // 1.1^2, about 1.21, so x is checked at every step.
    for (int i = 0; i < c.steps; ++i) {
      ctrlWheel(body, at, c.delta);
      ui.frame();
      const QRect r = body->pageRect(index);
      EXPECT_NEAR(r.top() + fy * r.height(), at.y(), 2.0) << c.name << " step " << i;
      // Only a page wider than the list can be moved sideways.
      if (ui.st->previewZoom > 1.0f) {
        EXPECT_NEAR(r.left() + fx * r.width(), at.x(), 2.0) << c.name << " step " << i;
      }
    }
  }
}

TEST_F(PreviewUi, CtrlZeroReturnsToOneHundredPercent) {
  // The first template is selected so that an editor for 标题 exists to take focus.
  ui.st->selectTemplate(ui.st->templates.at(0).ID);
  ui.st->previewPages = {page()};
  ui.frame();
  struct Case {
    const char* name;
    bool dialogOpen;
    float want;
  };
  const Case cases[] = {
      {"typing in a field", false, 1.0f},
      {"while the AI settings dialog is open", true, 1.6f},
  };
  for (const auto& c : cases) {
    ui.st->previewZoom = 1.6f;
    ui.st->invalidateScaled();
    ui.st->showAI = c.dialogOpen;
    ui.frame();
    EXPECT_EQ(panel().zoomLabel()->text(), QStringLiteral("160%")) << c.name;
    // Ctrl+0 goes to the focused widget. In a field editor it resets the zoom to 100%; inside the
    // AI settings dialog the zoom stays at 160%.
    QWidget* target = c.dialogOpen ? ui.win->aiDialog()->modelField()->editorWidget()
                                   : ui.screen().editorFor("标题")->editorWidget();
    target->setFocus();
    const std::string titleBefore = ui.st->editors.at("标题").text;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_0, Qt::ControlModifier, QStringLiteral("0"));
    QCoreApplication::sendEvent(target, &key);
    ui.frame();
    EXPECT_FLOAT_EQ(ui.st->previewZoom, c.want) << c.name;
    EXPECT_EQ(panel().zoomLabel()->text(), zoomText(c.want)) << c.name;
    // In neither case is the 0 typed into the title.
    EXPECT_EQ(ui.st->editors.at("标题").text, titleBefore) << c.name;
    ui.st->showAI = false;
    ui.frame();
  }
}

TEST_F(PreviewUi, OnlyThePagesInViewAreScaledAndNoCopyIsLargerThanTheScreen) {
  ui.st->previewPages.assign(12, page());
  ui.frame();
  PreviewBody* body = panel().body();
  const QRect content = body->contentRect();
  const QSize screen = body->screen()->size();
  // A copy may be as large as the screen, or as the content area where that is larger, in each
  // dimension.
  const QSize cap(std::max(screen.width(), content.width()),
                  std::max(screen.height(), content.height()));
  // inView lists the pages on screen; expect checks that exactly these and one either side
  // have copies, each no larger than the screen.
  auto inView = [&] {
    std::vector<size_t> out;
    for (size_t i = 0; i < 12; ++i)
      if (body->pageRect(i).intersects(content)) out.push_back(i);
    return out;
  };
  auto settle = [&](const char* name) {
    const auto shown = inView();
    EXPECT_TRUE(test::waitUntil([&] {
      ui.frame();
      for (size_t i : shown)
        if (!body->scaledCopyReady(i)) return false;
      return !ui.st->scaleRunning;
    })) << name;
    ASSERT_FALSE(shown.empty()) << name;
    for (size_t i = 0; i < 12; ++i) {
      // Wanted are the pages in view and one on either side. Writing i + 1 >= front avoids i >=
      // front - 1, which would wrap around when front is 0.
      const bool wanted = i + 1 >= shown.front() && i <= shown.back() + 1;
      // previewScaled has an entry for every page, and the unwanted ones must hold null images.
      const QImage& copy = ui.st->previewScaled.at(i).image;
      EXPECT_EQ(!copy.isNull(), wanted) << name << " page " << i;
      EXPECT_LE(copy.width(), cap.width()) << name << " page " << i;
      EXPECT_LE(copy.height(), cap.height()) << name << " page " << i;
    }
  };
  settle("the top at 100%");
  body->scrollBar()->setValue(body->scrollBar()->maximum() / 2);
  settle("the middle at 100%");
  // Fifteen steps in: 1.1^14 is about 3.80, and the fifteenth step is held at 4.0.
  for (int i = 0; i < 15; ++i) ctrlWheel(body, content.center(), -120);
  ui.frame();
  ASSERT_FLOAT_EQ(ui.st->previewZoom, 4.0f);
  settle("the middle at 400%");
  body->scrollBar()->setValue(body->scrollBar()->maximum());
  settle("the end at 400%");
}

}  // namespace
}  // namespace kestrin
