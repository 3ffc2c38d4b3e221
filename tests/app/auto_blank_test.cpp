// The closing block placed by the program (版记自动落底) as the window shows it: the check box
// under the 空行 editor, the computed number greyed in that editor, the exports that compute it
// too, and the layout warnings in the preview toolbar. The office suite is stood in for by a
// service that answers at once with the findings the test sets.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include <QLineEdit>

#include "app/ui/colors.h"
#include "app/ui/ui_main.h"
#include "app/ui/ui_preview.h"
#include "app/ui/widgets.h"
#include "tests/app/ui_env.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;

// FakeLayout answers every preview with one white page and the findings set last.
struct FakeLayout {
  std::mutex mu;
  LayoutFindings findings;
  std::vector<bool> autoBlank;       // per render: whether it was to compute 空行
  std::vector<std::string> blank;    // per render: the 空行 value it got
  std::vector<int> hints;            // per render: the 空行 it was to try first
  std::vector<bool> exportAutoBlank;  // per export

  void install(AppState& st) {
    QImage page(40, 56, QImage::Format_RGBA8888_Premultiplied);
    page.fill(Qt::white);
    st.services.previewPages = [this, page](const std::string&, FieldValues& fields,
                                            bool autoBlankLines, const PreviewPageSink& onPage,
                                            LayoutFindings& found) {
      std::lock_guard<std::mutex> lock(mu);
      autoBlank.push_back(autoBlankLines);
      blank.push_back(fields["空行"]);
      hints.push_back(found.blankHint.blankLines);
      found = findings;
      onPage(0, 1, page);
      return Error();
    };
    st.services.fillAndExport = [this](const std::string&, FieldValues&, const std::string&,
                                       bool autoBlankLines) {
      std::lock_guard<std::mutex> lock(mu);
      exportAutoBlank.push_back(autoBlankLines);
      return Error();
    };
  }
  size_t renders() {
    std::lock_guard<std::mutex> lock(mu);
    return autoBlank.size();
  }
  bool lastAutoBlank() {
    std::lock_guard<std::mutex> lock(mu);
    return autoBlank.back();
  }
  std::string lastBlank() {
    std::lock_guard<std::mutex> lock(mu);
    return blank.back();
  }
  int lastHint() {
    std::lock_guard<std::mutex> lock(mu);
    return hints.back();
  }
  std::vector<bool> exports() {
    std::lock_guard<std::mutex> lock(mu);
    return exportAutoBlank;
  }
  void set(int blankLines, std::vector<std::string> warnings) {
    std::lock_guard<std::mutex> lock(mu);
    findings = LayoutFindings{.blankLines = blankLines, .warnings = std::move(warnings)};
    findings.nextBlankHint.blankLines = blankLines;
  }
};

struct AutoBlankWindow {
  // Declared before the window, so that it outlives the background renders the window started.
  FakeLayout layout;
  test::UiWindow ui;
  AppState& st = *ui.st;

  AutoBlankWindow() {
    st.wordChecked = st.wordAvailable = true;
    st.timing.previewDelay = 50ms;
    st.timing.busyMinimum = 10ms;
    st.services.isFontInstalled = [](const std::string&) { return true; };
    layout.install(st);
    ui.win->showNormal();
    ui.win->resize(1280, 880);
    ui.frame();
  }
  // previewDone waits for the render that follows the last change of the fields.
  void previewDone(size_t renders) {
    ASSERT_TRUE(test::waitUntil([&] {
      ui.frame();
      return layout.renders() >= renders && !st.previewRendering && !st.previewPages.empty();
    }));
    ui.frame();
  }
  EditorField* blankEditor() { return ui.screen().editorFor("空行"); }
  ElidedLabel* warnings() { return ui.screen().preview()->layoutWarnings(); }
  // shot saves the window with the field after 空行 focused, so that the box is in view.
  void shot(const std::string& name) {
    if (EditorField* next = ui.screen().editorFor("抄送")) next->editorWidget()->setFocus();
    ui.frame();
    EXPECT_TRUE(ui.win->grab().toImage().save(QString::fromStdString(test::screenshotPath(name))));
  }
};

TEST(AutoBlankLines, TheComputedNumberIsShownGreyedUntilTheBoxIsTurnedOff) {
  AutoBlankWindow w;
  w.layout.set(7, {});
  w.st.selectTemplate("01.报告请示");
  w.ui.frame();
  w.st.editors["空行"].setText("3");  // typed earlier, or brought by an extraction
  w.previewDone(1);

  CheckBox* box = w.ui.screen().autoBlankBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(box->text(), QStringLiteral("版记自动落底"));
  EditorField* editor = w.blankEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(w.layout.lastAutoBlank());
  EXPECT_EQ(editor->lineEdit()->text(), QStringLiteral("7"));
  EXPECT_FALSE(editor->lineEdit()->isEnabled()) << "the computed number is not for typing";
  EXPECT_EQ(editor->lineEdit()->palette().color(QPalette::Disabled, QPalette::Text),
            QColor::fromRgba(colorTextMuted));
  EXPECT_EQ(w.st.editors["空行"].text, "3") << "the typed number is kept for manual entry";
  w.shot("16-auto-blank-lines-on");

  // A number set behind the greyed editor starts no render of its own.
  const size_t before = w.layout.renders();
  w.st.editors["空行"].setText("5");
  w.ui.frame();
  std::this_thread::sleep_for(150ms);
  w.ui.frame();
  EXPECT_EQ(w.layout.renders(), before);
  EXPECT_EQ(editor->lineEdit()->text(), QStringLiteral("7"));

  // Off: the typed number is back, editable, and the next render uses it as it stands.
  box->click();
  w.previewDone(before + 1);
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(w.layout.lastAutoBlank());
  EXPECT_EQ(w.layout.lastBlank(), "5");
  EXPECT_TRUE(editor->lineEdit()->isEnabled());
  EXPECT_EQ(editor->lineEdit()->text(), QStringLiteral("5"));
  editor->lineEdit()->setFocus();
  editor->lineEdit()->end(false);
  test::typeText(editor->lineEdit(), QStringLiteral("1"));
  w.ui.frame();
  EXPECT_EQ(w.st.editors["空行"].text, "51");
  w.shot("17-auto-blank-lines-off");

  // On again: the number of the next layout replaces it on screen.
  w.layout.set(2, {});
  box->click();
  w.previewDone(before + 2);
  EXPECT_TRUE(w.layout.lastAutoBlank());
  EXPECT_EQ(editor->lineEdit()->text(), QStringLiteral("2"));
  EXPECT_FALSE(editor->lineEdit()->isEnabled());
}

// After a keystroke the number computed last is most likely right again: the next layout is to
// try it first, when the layout said it is worth trying. Nothing is tried before a number was
// computed or while the box is off.
TEST(AutoBlankLines, TheNextLayoutTriesTheNumberOnScreenFirst) {
  AutoBlankWindow w;
  w.layout.set(7, {});
  w.st.selectTemplate("01.报告请示");
  w.previewDone(1);
  EXPECT_EQ(w.layout.lastHint(), -1);
  w.st.editors["标题"].setText("关于做好年度工作的通知");
  w.previewDone(2);
  EXPECT_EQ(w.layout.lastHint(), 7);
  {
    std::lock_guard<std::mutex> lock(w.layout.mu);
    w.layout.findings.nextBlankHint = BlankHint();  // nothing worth trying
  }
  w.st.editors["标题"].setText("关于做好年度工作的补充通知");
  w.previewDone(3);
  EXPECT_EQ(w.layout.lastHint(), 7);
  w.st.editors["标题"].setText("关于做好年度工作的通知");
  w.previewDone(4);
  EXPECT_EQ(w.layout.lastHint(), -1);
  w.ui.screen().autoBlankBox()->click();
  w.previewDone(5);
  EXPECT_FALSE(w.layout.lastAutoBlank());
  EXPECT_EQ(w.layout.lastHint(), -1);
}

TEST(AutoBlankLines, OnlyTemplatesWithAClosingBlockOfferTheBox) {
  AutoBlankWindow w;
  w.st.selectTemplate("02.函件");  // 空行, but no 抄送 or 印发日期
  w.st.editors["空行"].setText("2");
  w.previewDone(1);
  CheckBox* box = w.ui.screen().autoBlankBox();
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isVisible());
  EXPECT_FALSE(w.layout.lastAutoBlank());
  EXPECT_EQ(w.layout.lastBlank(), "2");
  EXPECT_TRUE(w.blankEditor()->lineEdit()->isEnabled());
  EXPECT_EQ(w.blankEditor()->lineEdit()->text(), QStringLiteral("2"));

  // Without the office engine nothing can be computed: the number is typed.
  w.st.selectTemplate("04.会议纪要");
  w.st.wordAvailable = false;
  w.ui.frame();
  EXPECT_TRUE(w.ui.screen().autoBlankBox()->isVisible());
  EXPECT_TRUE(w.blankEditor()->lineEdit()->isEnabled());
}

TEST(AutoBlankLines, ExportsComputeTheNumberWhileTheBoxIsOn) {
  AutoBlankWindow w;
  w.st.dialogs.save = [](const std::string&, const std::string&, const std::string&,
                         const std::vector<FileFilter>&, std::string& path) {
    path = "/nonexistent/out.docx";
    return Error();
  };
  w.st.selectTemplate("03.公告通知");
  w.previewDone(1);
  for (bool on : {true, false}) {
    w.st.autoBlankLines = on;
    w.st.generate();
    ASSERT_TRUE(test::waitUntil([&] {
      w.ui.frame();
      return !w.st.busy;
    }));
  }
  EXPECT_EQ(w.layout.exports(), (std::vector<bool>{true, false}));
}

TEST(AutoBlankLines, LayoutWarningsFollowTheLastPreview) {
  AutoBlankWindow w;
  w.layout.set(0, {"落款与正文不在同一页", "标题超过三行"});
  w.st.selectTemplate("01.报告请示");
  w.previewDone(1);
  ElidedLabel* label = w.warnings();
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->toolTip(), QStringLiteral("落款与正文不在同一页；标题超过三行"));
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor::fromRgba(colorWarn));
  w.shot("18-layout-warnings");

  // The cause of one goes, then of the other: each warning goes with it.
  w.layout.set(0, {"标题超过三行"});
  w.st.editors["标题"].setText("短标题");
  w.previewDone(2);
  EXPECT_EQ(label->toolTip(), QStringLiteral("标题超过三行"));
  w.layout.set(0, {});
  w.st.editors["标题"].setText("更短");
  w.previewDone(3);
  EXPECT_FALSE(label->isVisible());

  // A block that cannot be placed warns; another template starts without any warning.
  w.layout.set(0, {"版记无法排在末页"});
  w.st.editors["抄送"].setText("很长的抄送名单");
  w.previewDone(4);
  EXPECT_TRUE(label->isVisible());
  w.st.selectTemplate("02.函件");
  w.ui.frame();
  EXPECT_FALSE(label->isVisible());
}

}  // namespace
}  // namespace kestrin
