// The AI settings dialog: its width, the masked key, refilling on open, closing by Cancel and
// by the backdrop, and what Save keeps.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "app/ui/ui_aisettings.h"
#include "app/ui/ui_main.h"
#include "app/ui/widgets.h"
#include "backend/base/datadir.h"
#include "backend/base/fsutil.h"
#include "backend/llm/llm_settings.h"
#include "tests/app/ui_env.h"

namespace kestrin {
namespace {

TEST(AIDialogWidth, FollowsTheWindow) {
  EXPECT_EQ(aiDialogWidth(400), 368);
  EXPECT_EQ(aiDialogWidth(519), 487);
  EXPECT_EQ(aiDialogWidth(520), 520);
  EXPECT_EQ(aiDialogWidth(600), 520);
}

struct AIUi : ::testing::Test {
  test::UiWindow ui;
  AIDialog& dlg() { return *ui.win->aiDialog(); }
  void open() {
    test::clickAt(ui.screen().aiButton());
    ui.frame();
  }
  void TearDown() override { setActiveLLMSettings({}); }
};

TEST_F(AIUi, WidthInNarrowAndWideWindows) {
  for (int width : {400, 600}) {
    ui.win->resize(width, 700);
    open();
    ASSERT_TRUE(dlg().isVisible()) << width;
    EXPECT_EQ(dlg().box()->width(), width == 400 ? 368 : 520) << width;
    const QRect box = dlg().box()->geometry();
    EXPECT_NEAR(box.center().x(), dlg().width() / 2, 1) << width;
    EXPECT_NEAR(box.center().y(), dlg().height() / 2, 1) << width;
    ui.st->showAI = false;
    ui.frame();
  }
}

TEST_F(AIUi, KeyShowsOneStarPerCharacter) {
  setActiveLLMSettings({});
  open();
  QLineEdit* key = dlg().keyField()->lineEdit();
  test::typeText(key, QStringLiteral("sk-秘密9"));
  EXPECT_EQ(key->displayText(), QStringLiteral("******"));
  EXPECT_EQ(ui.st->aiKey.text, "sk-秘密9");
  EXPECT_EQ(ui.st->aiKey.mask, "*");
}

TEST_F(AIUi, OpeningRefillsButShowAIAloneKeepsTheEdits) {
  setActiveLLMSettings({"model-a", "https://a.example/v1", "key-a"});
  open();
  EXPECT_EQ(dlg().modelField()->text(), QStringLiteral("model-a"));
  EXPECT_EQ(dlg().keyField()->text(), QStringLiteral("key-a"));
  test::typeText(dlg().modelField()->lineEdit(), QStringLiteral("-edited"));
  test::clickAt(dlg().cancelButton());
  ui.frame();
  EXPECT_FALSE(dlg().isVisible());
  EXPECT_EQ(activeLLMSettings().Model, "model-a") << "Cancel applies nothing";

  // Opened by an action (showAI alone): the edits are still there.
  ui.st->showAI = true;
  ui.frame();
  EXPECT_EQ(dlg().modelField()->text(), QStringLiteral("model-a-edited"));
  test::clickAt(dlg().closeButton());
  ui.frame();
  EXPECT_FALSE(ui.st->showAI);

  // Opened by the button: the settings in force again.
  open();
  EXPECT_EQ(dlg().modelField()->text(), QStringLiteral("model-a"));
}

TEST_F(AIUi, BackdropClosesButTheBoxDoesNot) {
  open();
  QWidget* box = dlg().box();
  test::clickAt(box, QPoint(box->width() / 2, 4));  // on the box, on no control
  ui.frame();
  EXPECT_TRUE(ui.st->showAI);
  EXPECT_TRUE(dlg().isVisible());
  // The dialog lies over the main screen: its buttons are out of reach.
  test::clickAt(&dlg(), QPoint(5, 5));
  ui.frame();
  EXPECT_FALSE(ui.st->showAI);
  EXPECT_FALSE(dlg().isVisible());
}

TEST_F(AIUi, SaveWithoutKeepingAppliesAndLeavesNoFile) {
  open();
  for (EditorField* f : {dlg().modelField(), dlg().baseField(), dlg().keyField()})
    f->setText(QString());
  test::typeText(dlg().modelField()->lineEdit(), QStringLiteral("deepseek-chat"));
  test::typeText(dlg().baseField()->lineEdit(), QStringLiteral(" https://api.example.com/v1 "));
  test::typeText(dlg().keyField()->lineEdit(), QStringLiteral("sk-test"));
  test::clickAt(dlg().persistBox());
  EXPECT_FALSE(ui.st->aiPersist);
  test::clickAt(dlg().saveButton());
  ui.frame();
  EXPECT_FALSE(ui.st->showAI);
  EXPECT_FALSE(dlg().isVisible());
  const LLMSettings s = activeLLMSettings();
  EXPECT_EQ(s.Model, "deepseek-chat");
  EXPECT_EQ(s.BaseURL, "https://api.example.com/v1");
  EXPECT_EQ(s.APIKey, "sk-test");
  EXPECT_FALSE(pathExists(joinPath(llmConfigDir(), "fill_llm_user.yaml")));
}

TEST_F(AIUi, FailedSaveStaysOpenAndSaysWhy) {
  // No secret service answers here, so a key cannot be kept.
  test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  open();
  test::typeText(dlg().keyField()->lineEdit(), QStringLiteral("sk-keep"));
  ASSERT_TRUE(ui.st->aiPersist);
  test::clickAt(dlg().saveButton());
  ui.frame();
  EXPECT_TRUE(ui.st->showAI);
  EXPECT_TRUE(dlg().isVisible());
  EXPECT_TRUE(dlg().errorLabel()->isVisible());
  EXPECT_TRUE(dlg().errorLabel()->text().startsWith(QStringLiteral("保存失败: ")));
  EXPECT_EQ(activeLLMSettings().APIKey, "sk-keep") << "in force for this run all the same";
  EXPECT_FALSE(pathExists(joinPath(llmConfigDir(), "fill_llm_user.yaml")));

  // The reason goes with the dialog.
  test::clickAt(dlg().cancelButton());
  ui.frame();
  open();
  EXPECT_FALSE(dlg().errorLabel()->isVisible());
}

}  // namespace
}  // namespace kestrin
