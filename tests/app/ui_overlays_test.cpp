// The busy card and the office hint: size and place, what they let through, and their order.
#include <gtest/gtest.h>

#include "app/ui/ui_aisettings.h"
#include "app/ui/ui_main.h"
#include "app/ui/ui_overlays.h"
#include "app/ui/widgets.h"
#include "tests/app/ui_env.h"

namespace kestrin {
namespace {

TEST(OverlayWidth, NarrowWindowsKeepSixteenDpEachSide) {
  EXPECT_EQ(overlayDialogWidth(400, 440), 368);
  EXPECT_EQ(overlayDialogWidth(439, 440), 407);
  EXPECT_EQ(overlayDialogWidth(440, 440), 440);
  EXPECT_EQ(overlayDialogWidth(1280, 440), 440);
}

struct OverlayUi : ::testing::Test {
  test::UiWindow ui;
};

TEST_F(OverlayUi, BusyCardIsCentredFixedAndLetsClicksThrough) {
  ui.st->busy = true;
  ui.st->busyText = std::string(40, 'x') + "正在导出一个名字非常非常长的文件…";
  ui.frame();
  BusyCard* card = ui.screen().busyCard();
  ASSERT_TRUE(card->isVisible());
  EXPECT_EQ(card->size(), QSize(160, 76));
  EXPECT_EQ(card->geometry().center(), ui.screen().rect().center());
  EXPECT_TRUE(card->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_NE(ui.screen().childAt(card->geometry().center()), card);

  // No dimming and no input taken: a button beside it still works.
  test::clickAt(ui.screen().aiButton());
  ui.frame();
  EXPECT_TRUE(ui.st->showAI);

  ui.st->busy = false;
  ui.frame();
  EXPECT_FALSE(card->isVisible());
}

TEST_F(OverlayUi, HintPassesClicksOnAndClosesOnlyByItsButton) {
  ui.st->showWordHint = true;
  ui.frame();
  WordHint* hint = ui.screen().wordHint();
  ASSERT_TRUE(hint->isVisible());
  EXPECT_EQ(hint->dialogRect().width(), 440);
  EXPECT_EQ(hint->dialogRect().center().x(), ui.screen().rect().center().x());

  // A click on the dimmed area acts on the screen underneath and leaves the hint open.
  test::clickAt(ui.screen().aiButton());
  ui.frame();
  EXPECT_TRUE(ui.st->showAI);
  EXPECT_TRUE(ui.st->showWordHint);
  ui.st->showAI = false;
  ui.frame();
  // So does a click on the dialog's text.
  const QRect d = hint->dialogRect();
  QWidget* under = ui.screen().childAt(d.topLeft() + QPoint(30, 30));
  EXPECT_NE(under, hint);

  test::clickAt(hint->okButton());
  ui.frame();
  EXPECT_FALSE(ui.st->showWordHint);
  EXPECT_FALSE(hint->isVisible());
  EXPECT_FALSE(hint->okButton()->isVisible());
}

TEST_F(OverlayUi, HintInNarrowWindowAndAboveTheBusyCard) {
  ui.win->resize(400, 700);
  ui.st->showWordHint = true;
  ui.st->busy = true;
  ui.st->busyText = "正在导出 PDF…";
  ui.frame();
  WordHint* hint = ui.screen().wordHint();
  EXPECT_EQ(hint->dialogRect().width(), 368);
  EXPECT_EQ(hint->dialogRect().left(), 16);
  EXPECT_TRUE(hint->dialogRect().top() >= 0);
  // Stacking: main content, busy card, hint (and its button), later ones on top.
  const auto kids = ui.screen().children();
  EXPECT_GT(kids.indexOf(hint), kids.indexOf(ui.screen().busyCard()));
  EXPECT_GT(kids.indexOf(hint->okButton()), kids.indexOf(hint));

  // The AI dialog lies above both.
  ui.st->showAI = true;
  ui.frame();
  EXPECT_GT(kids.size(), 0);
  const auto after = ui.screen().children();
  EXPECT_GT(after.indexOf(ui.win->aiDialog()), after.indexOf(hint->okButton()));
}

}  // namespace
}  // namespace kestrin
