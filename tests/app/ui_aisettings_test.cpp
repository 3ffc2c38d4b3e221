// The AI settings dialog: its width, the masked key, refilling on open, closing by Cancel and
// by the backdrop, and what Save keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "app/ui/ui_aisettings.h"
#include "app/ui/ui_main.h"
#include "app/ui/ui_overlays.h"
#include "app/ui/widgets.h"
#include "backend/base/datadir.h"
#include "backend/base/fsutil.h"
#include "backend/llm/llm_settings.h"
#include "tests/app/ui_env.h"

namespace kestrin {
namespace {

// The expectations pin the rule on both sides of the step: 400 gives 368 and 519 gives 487, each
// 32 less than the window, while 520 and 600 both give 520, the cap.
TEST(AIDialogWidth, FollowsTheWindow) {
  EXPECT_EQ(aiDialogWidth(400), 368);
  EXPECT_EQ(aiDialogWidth(519), 487);
  EXPECT_EQ(aiDialogWidth(520), 520);
  EXPECT_EQ(aiDialogWidth(600), 520);
}

// Each test gets a fresh window and state; TearDown puts empty settings back in force so that
// settings one test applies do not reach the next test.
struct AIUi : ::testing::Test {
  test::UiWindow ui;
  AIDialog& dlg() { return *ui.win->aiDialog(); }
  // Opening goes through the AI button on purpose, because the button refills the fields from the
  // settings in force, while setting showAI alone keeps whatever was typed before.
  void open() {
    test::clickAt(ui.screen().aiButton());
    ui.frame();
  }
  void TearDown() override { setActiveLLMSettings({}); }
};

// The box is centred within one pixel, since halving an odd width or height rounds.
TEST_F(AIUi, WidthInNarrowAndWideWindows) {
  for (int width : {400, 600}) {
    ui.win->resize(width, 700);
    open();
    ASSERT_TRUE(dlg().isVisible()) << width;
    EXPECT_EQ(dlg().box()->width(), width == 400 ? 368 : 520) << width;
    const QRect box = dlg().box()->geometry();
    EXPECT_NEAR(box.center().x(), dlg().width() / 2, 1) << width;
    EXPECT_NEAR(box.center().y(), dlg().height() / 2, 1) << width;
    // Clearing showAI and laying out a frame closes the dialog, so the next round's open() starts
    // from a closed dialog.
    ui.st->showAI = false;
    ui.frame();
  }
}

// The hint under the key field appears only while the base URL points at this machine; it hides
// again for a remote URL.
TEST_F(AIUi, AServerOnThisMachineNeedsNoKey) {
  setActiveLLMSettings({});
  open();
  EXPECT_FALSE(dlg().loopbackHint()->isVisible());
  test::typeText(dlg().baseField()->lineEdit(), QStringLiteral("http://127.0.0.1:8080/v1"));
  ui.frame();
  ASSERT_TRUE(dlg().loopbackHint()->isVisible());
  EXPECT_EQ(dlg().loopbackHint()->text(), QString::fromUtf8(kLoopbackKeyHint));
  const QRect key = dlg().keyField()->geometry(), hint = dlg().loopbackHint()->geometry();
  EXPECT_GE(hint.top(), key.bottom()) << "the hint stands under the key field";
  // The field is cleared first because typeText appends to whatever is already there.
  dlg().baseField()->lineEdit()->clear();
  test::typeText(dlg().baseField()->lineEdit(), QStringLiteral("https://api.example.com/v1"));
  ui.frame();
  EXPECT_FALSE(dlg().loopbackHint()->isVisible());
}

// "sk-秘密9" is six characters, each one UTF-16 unit, so typeText sends six key events and the field
// shows six stars; the state keeps the real text with "*" as its mask.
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
  // The cursor sits at the end after refilling, so the typed text is appended and the field reads
  // "model-a-edited".
  test::typeText(dlg().modelField()->lineEdit(), QStringLiteral("-edited"));
  test::clickAt(dlg().cancelButton());
  ui.frame();
  EXPECT_FALSE(dlg().isVisible());
  EXPECT_EQ(activeLLMSettings().Model, "model-a") << "Cancel applies nothing";

  // Opened by an action (showAI alone): the edits are still there.
  ui.st->showAI = true;
  ui.frame();
  EXPECT_EQ(dlg().modelField()->text(), QStringLiteral("model-a-edited"));
  // The close button clears showAI as well as hiding the dialog.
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
  // A point four pixels below the top edge of the box, halfway across, is on the box but on no
  // control, so it must not count as a backdrop click.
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

// All three fields are emptied first so that typing starts from nothing whatever the refill put
// there.
TEST_F(AIUi, SaveWithoutKeepingAppliesAndLeavesNoFile) {
  open();
  for (EditorField* f : {dlg().modelField(), dlg().baseField(), dlg().keyField()})
    f->setText(QString());
  test::typeText(dlg().modelField()->lineEdit(), QStringLiteral("deepseek-chat"));
  // The spaces around the URL are there to show that Save trims them: the applied BaseURL has
  // none.
  test::typeText(dlg().baseField()->lineEdit(), QStringLiteral(" https://api.example.com/v1 "));
  test::typeText(dlg().keyField()->lineEdit(), QStringLiteral("sk-test"));
  // Keeping is on when the dialog opens (the failed-save test asserts it), so this one click turns
  // it off.
  test::clickAt(dlg().persistBox());
  EXPECT_FALSE(ui.st->aiPersist);
  test::clickAt(dlg().saveButton());
  ui.frame();
  // Save finishes on another thread; the test waits for aiSaving to drop, then lays out one more
  // frame so the result reaches the widgets.
  ASSERT_TRUE(test::waitUntil([&] { return !ui.st->aiSaving; }));
  ui.frame();
  EXPECT_FALSE(ui.st->showAI);
  EXPECT_FALSE(dlg().isVisible());
  const LLMSettings s = activeLLMSettings();
  EXPECT_EQ(s.Model, "deepseek-chat");
  EXPECT_EQ(s.BaseURL, "https://api.example.com/v1");
  EXPECT_EQ(s.APIKey, "sk-test");
  // Without keeping, the settings are in force but no user YAML file is written to the config
  // folder.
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
  ASSERT_TRUE(test::waitUntil([&] { return !ui.st->aiSaving; }));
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

// sendKey presses key on the widget that has the keyboard focus.
void sendKey(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  // ASSERT_NE in a void helper returns from the helper only, so the test goes on and fails at its
  // next check.
  QWidget* target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr);
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QCoreApplication::sendEvent(target, &release);
}

TEST_F(AIUi, TabCyclesInsideTheDialogAndEscClosesItFromAnyControl) {
  // Selecting the first template puts editor fields on the main screen behind the dialog, so the
  // test can check that keys do not reach them.
  ui.st->selectTemplate(ui.st->templates.at(0).ID);
  ui.frame();
  open();
  // Opening gives the model field the focus; the Tab walk starts from it.
  ASSERT_EQ(QApplication::focusWidget(), dlg().modelField()->editorWidget());
  // Forwards: every control of the dialog once, then the model name again.
  std::vector<QWidget*> seen{QApplication::focusWidget()};
  // At most twenty Tabs, so a cycle that never returns to the model field fails instead of looping
  // forever.
  for (int i = 0; i < 20; ++i) {
    sendKey(Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr) << i;
    ASSERT_TRUE(dlg().isAncestorOf(now)) << "Tab " << i + 1 << " left the dialog";
    if (now == seen.front()) break;
    seen.push_back(now);
  }
  const std::vector<QWidget*> controls{
      dlg().modelField()->editorWidget(), dlg().baseField()->editorWidget(),
      dlg().keyField()->editorWidget(),   dlg().persistBox(),
      dlg().saveButton(),                 dlg().cancelButton(),
      dlg().closeButton()};
  // Equal size plus every control found means the walk visited exactly these seven controls.
  EXPECT_EQ(seen.size(), controls.size());
  for (QWidget* c : controls)
    EXPECT_NE(std::find(seen.begin(), seen.end(), c), seen.end()) << c->metaObject()->className();
  // Backwards the same way round.
  for (size_t i = 0; i < seen.size(); ++i) {
    sendKey(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), seen[(seen.size() - 1 - i) % seen.size()]) << i;
  }

  // What is typed after a Tab lands in the dialog, not in the fields behind it.
  ASSERT_EQ(QApplication::focusWidget(), seen.front());
  // One Tab from the model field reaches the base URL field, the second control in order.
  sendKey(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), dlg().baseField()->editorWidget());
  test::typeText(QApplication::focusWidget(), QStringLiteral("/v2"));
  ui.frame();
  EXPECT_TRUE(ui.st->aiBase.text.ends_with("/v2"));
  // The title field of the main screen stays empty, so the typed text did not pass behind the
  // dialog.
  EXPECT_EQ(ui.st->editors.at("标题").text, "");

  // Esc is tried from every control; the dialog is reopened when the previous Esc closed it.
  for (QWidget* c : controls) {
    if (!ui.st->showAI) open();
    c->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), c);
    sendKey(Qt::Key_Escape);
    ui.frame();
    EXPECT_FALSE(ui.st->showAI) << "Esc on " << c->metaObject()->className();
    EXPECT_FALSE(dlg().isVisible());
  }
}

TEST_F(AIUi, FocusThatWandersOffComesBack) {
  ui.st->selectTemplate(ui.st->templates.at(0).ID);
  ui.frame();
  open();
  // The focus is checked right after setFocus, with no frame between, so the dialog takes it back
  // on the focus change itself.
  ui.screen().editorFor("标题")->editorWidget()->setFocus();
  EXPECT_TRUE(dlg().isAncestorOf(QApplication::focusWidget()));
}

// HeldSave stands in for the settings store: it records what it was given and answers only once
// the test lets it.
struct HeldSave {
  // mu guards every field below; calls counts entries to the store, active counts callers still
  // inside it.
  std::mutex mu;
  std::condition_variable cv;
  int calls = 0, active = 0;
  bool released = false;
  Error result;
  std::string model, key;
  bool keep = false;

  // The installed function refers to this object, which is why the destructor waits for callers to
  // leave.
  void install(AppState& st) {
    st.services.saveLLMSettings = [this](const std::string& m, const std::string&,
                                         const std::string& k, bool kp) {
      std::unique_lock<std::mutex> lock(mu);
      ++calls;
      ++active;
      model = m;
      key = k;
      keep = kp;
      // The wait is bounded at thirty seconds so a test that never releases cannot block the save
      // thread for good; the stored result is returned either way.
      cv.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
      --active;
      // Wakes the destructor, which waits for active to reach zero.
      cv.notify_all();
      return result;
    };
  }
  void release() {
    std::lock_guard<std::mutex> lock(mu);
    released = true;
    cv.notify_all();
  }
  int callCount() {
    std::lock_guard<std::mutex> lock(mu);
    return calls;
  }
  // Releases any caller still waiting and blocks until none is inside, so the captured this never
  // outlives the object.
  ~HeldSave() {
    std::unique_lock<std::mutex> lock(mu);
    released = true;
    cv.notify_all();
    cv.wait(lock, [&] { return active == 0; });
  }
};

TEST_F(AIUi, SaveRunsInTheBackgroundBehindTheBusyCard) {
  struct Case {
    const char* name;
    bool keep;
    Error result;
    bool wantOpen;
    const char* wantText;  // in the dialog when it stays open, else in the extraction card
  };
  const Case cases[] = {
      {"kept", true, Error(), false, "AI 设置已保存"},
      {"used for this run only", false, Error(), false, "AI 设置已应用（未保存到本地）"},
      {"the keyring refused", true, Error::New("钥匙串已锁定，请先解锁"), true,
       "保存失败: 钥匙串已锁定，请先解锁"},
  };
  for (const auto& c : cases) {
    HeldSave held;
    held.result = c.result;
    held.install(*ui.st);
    // A zero busy minimum lets the busy card go as soon as the save ends.
    ui.st->timing.busyMinimum = std::chrono::milliseconds(0);
    // The status is cleared so that each case sees only the message of its own save.
    ui.st->setExtractStatus("", "");
    open();
    ui.st->aiPersist = c.keep;
    // The key is emptied because the previous case's save put its key in force and the refill
    // brings it back.
    dlg().keyField()->setText(QString());
    test::typeText(dlg().keyField()->lineEdit(), QStringLiteral("sk-新的"));
    test::clickAt(dlg().saveButton());
    ui.frame();
    // The window goes on while the store waits (this thread is the window's).
    ASSERT_TRUE(test::waitUntil([&] { return held.callCount() == 1; })) << c.name;
    EXPECT_TRUE(ui.st->aiSaving) << c.name;
    EXPECT_TRUE(ui.st->busy) << c.name;
    BusyCard* card = ui.screen().busyCard();
    EXPECT_TRUE(card->isVisible()) << c.name;
    const QObjectList& layers = card->parentWidget()->children();
    // A later sibling paints over an earlier one, so a higher child index means the card lies over
    // the dialog.
    EXPECT_GT(layers.indexOf(card), layers.indexOf(&dlg())) << c.name << ": the card lies over the dialog";
    EXPECT_TRUE(dlg().isVisible()) << c.name;
    test::clickAt(dlg().saveButton());  // a second click while saving starts nothing
    ui.frame();

    held.release();
    ASSERT_TRUE(test::waitUntil([&] { return !ui.st->aiSaving; })) << c.name;
    ui.frame();
    // Still one call after the second click, so a click during saving started no second save.
    EXPECT_EQ(held.callCount(), 1) << c.name;
    EXPECT_EQ(held.key, "sk-新的") << c.name;
    EXPECT_EQ(held.keep, c.keep) << c.name;
    EXPECT_EQ(dlg().isVisible(), c.wantOpen) << c.name;
    if (c.wantOpen) {
      EXPECT_EQ(dlg().errorLabel()->text().toStdString(), c.wantText) << c.name;
      EXPECT_TRUE(ui.st->extractStatus.empty()) << c.name;
    } else {
      EXPECT_EQ(ui.st->extractStatus, c.wantText) << c.name;
      EXPECT_EQ(ui.st->extractKind, kStatusOK) << c.name;
    }
    ASSERT_TRUE(test::waitUntil([&] { return !ui.st->busy; })) << c.name;
    ui.st->showAI = false;
    ui.frame();
  }
}

TEST_F(AIUi, SaveWaitsForAnotherBusyTask) {
  HeldSave held;
  // Released before installing, so a save that did start would return at once; none must start
  // while another task holds the busy state.
  held.release();
  held.install(*ui.st);
  open();
  ui.st->setBusy(true, "正在导出 PDF…");
  test::clickAt(dlg().saveButton());
  ui.frame();
  EXPECT_EQ(held.callCount(), 0);
  EXPECT_TRUE(dlg().isVisible());
  EXPECT_EQ(dlg().errorLabel()->text(), QStringLiteral("正在处理其他任务，请完成后再保存"));
}

}  // namespace
}  // namespace kestrin
