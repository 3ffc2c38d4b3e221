// The main screen: the template dropdown and its dismissal, the field editors, the narrow
// window, and the change detection that follows the editors.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

#include "app/ui/ui_main.h"
#include "app/ui/ui_preview.h"
#include "app/ui/widgets.h"
#include "tests/app/ui_env.h"

namespace kestrin {
namespace {

// Fixture around one window; choose(option) clicks an entry of the open list and runs a frame.
// Entry 0 is the empty choice and entry i+1 stands for templates[i], so four templates give five
// entries.
struct MainUi : ::testing::Test {
  test::UiWindow ui;
  MainScreen& screen() { return ui.screen(); }
  TemplateCard& tc() { return *screen().templateCard(); }
  void clickField() { test::clickAt(tc().field()); }
  void choose(size_t option) {
    test::clickAt(tc().options().at(option));
    ui.frame();
  }
};

// The left column is at most 440 wide and takes the whole width when the window is narrower: 1280
// gives 440, 440 gives 440, and 300 gives 300.
TEST(LeftColumn, WidthRule) {
  EXPECT_EQ(leftColumnWidth(1280), 440);
  EXPECT_EQ(leftColumnWidth(440), 440);
  EXPECT_EQ(leftColumnWidth(300), 300);
}

// 标题 gets 请输入 before its name, while 空行 has a hint of its own.
TEST(FieldHint, BlankLinesHaveTheirOwn) {
  EXPECT_EQ(fieldHint("标题"), "请输入标题");
  EXPECT_EQ(fieldHint("空行"), "请输入空行数调整版记位置（如3）");
}

// A user asked which version runs finds it on the program's name in the title bar.
TEST_F(MainUi, TheTitleShowsTheVersion) {
  // The label, found by its object name, shows the bare program name; the version sits only in its
  // tooltip.
  auto* title = screen().findChild<QLabel*>("topbarTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("墨衡"));
  EXPECT_EQ(title->toolTip(), QStringLiteral("墨衡 0.3.0"));
}

TEST_F(MainUi, DropdownOpensChoosesAndCloses) {
  ASSERT_EQ(ui.st->templates.size(), 4u);
  EXPECT_FALSE(tc().optionList()->isVisible());
  EXPECT_EQ(tc().field()->text(), QStringLiteral("请选择模板"));
  EXPECT_TRUE(screen().fieldsHint()->isVisible());

  clickField();
  ui.frame();
  EXPECT_TRUE(ui.st->tmplDropdownOpen);
  EXPECT_TRUE(tc().optionList()->isVisible());
  ASSERT_EQ(tc().options().size(), 5u);
  // With nothing selected, the empty entry is marked current.
  EXPECT_TRUE(tc().options()[0]->isCurrent());
  EXPECT_EQ(tc().options()[2]->text(), QString::fromStdString(ui.st->templates[1].Name));

  choose(2);
  EXPECT_EQ(ui.st->selected, ui.st->templates[1].ID);
  EXPECT_FALSE(ui.st->tmplDropdownOpen);
  EXPECT_FALSE(tc().optionList()->isVisible());
  EXPECT_EQ(tc().field()->text(), QString::fromStdString(ui.st->templates[1].Name));
  EXPECT_FALSE(screen().fieldsHint()->isVisible());
  ASSERT_FALSE(ui.st->fields.empty());
  // There is one editor per field, in the order of st->fields, each single- or multi-line as
  // isMultiLineField decides.
  EXPECT_EQ(screen().shownFields(), ui.st->fields);
  for (const auto& f : ui.st->fields) {
    ASSERT_NE(screen().editorFor(f), nullptr) << f;
    EXPECT_TRUE(screen().editorFor(f)->isVisible()) << f;
    EXPECT_EQ(screen().editorFor(f)->multiLine(), isMultiLineField(f)) << f;
  }

  // The empty choice clears the selection and brings the hint back.
  clickField();
  ui.frame();
  // On reopening, the entry of the selected template is marked current.
  EXPECT_TRUE(tc().options()[2]->isCurrent());
  choose(0);
  EXPECT_EQ(ui.st->selected, "");
  EXPECT_TRUE(ui.st->fields.empty());
  EXPECT_TRUE(screen().fieldsHint()->isVisible());
  EXPECT_TRUE(screen().shownFields().empty());
  EXPECT_EQ(ui.st->lastFieldsKey, "");
}

// The open dialog reports a cancel by clearing the path, so the click on the file button only
// counts the call. One click must both close the list and reach the button underneath.
TEST_F(MainUi, AClickElsewhereClosesTheListAndStillActs) {
  int dialogs = 0;
  ui.st->dialogs.open = [&](const std::string&, const std::vector<FileFilter>&,
                            std::string& path) {
    ++dialogs;
    path.clear();  // cancelled
    return Error();
  };
  clickField();
  ui.frame();
  ASSERT_TRUE(ui.st->tmplDropdownOpen);
  test::clickAt(screen().pickFileButton());
  ui.frame();
  EXPECT_FALSE(ui.st->tmplDropdownOpen);
  EXPECT_EQ(dialogs, 1) << "the click reached the button under the dismiss layer";

  clickField();
  ui.frame();
  // A click on an empty part of the window closes it too.
  test::clickAt(screen().preview()->body(), QPoint(5, 5));
  ui.frame();
  EXPECT_FALSE(ui.st->tmplDropdownOpen);
}

// A second click on the field, a frame after the first, toggles the list shut.
TEST_F(MainUi, ClickOnTheFieldWhileOpenClosesOnce) {
  clickField();
  ui.frame();
  clickField();
  ui.frame();
  EXPECT_FALSE(ui.st->tmplDropdownOpen);
  EXPECT_FALSE(tc().optionList()->isVisible());
}

// Two clicks before one frame cancel out: a closed list stays closed, and once open it stays open.
TEST_F(MainUi, TwoClicksInOneFrameLeaveTheListAsItWas) {
  clickField();
  clickField();
  ui.win->runFrame();
  EXPECT_FALSE(ui.st->tmplDropdownOpen);
  clickField();
  ui.frame();
  ASSERT_TRUE(ui.st->tmplDropdownOpen);
  clickField();
  clickField();
  ui.win->runFrame();
  EXPECT_TRUE(ui.st->tmplDropdownOpen);
}

TEST_F(MainUi, OpenListPushesTheFieldsCardDown) {
  const int closedTop = screen().fieldsCard()->y();
  clickField();
  ui.frame();
  ui.frame();
  QWidget* list = tc().optionList();
  const int listBottom = tc().y() + list->geometry().bottom() + 1;
  EXPECT_EQ(tc().height(), list->geometry().bottom() + 1);
  // listBottom is the card's top plus the list's bottom inside the card; the fields card starts 14
  // below it, and the template card's height ends where the list does.
  EXPECT_EQ(screen().fieldsCard()->y(), listBottom + 14);
  EXPECT_GT(screen().fieldsCard()->y(), closedTop);
  // The list hangs under the field, inside the card's padding.
  const QPoint fieldBottom = tc().field()->mapTo(&tc(), QPoint(0, tc().field()->height()));
  EXPECT_EQ(list->y(), fieldBottom.y());
  // An x of 15 and a width 30 less than the card leave 15 of padding on each side.
  EXPECT_EQ(list->x(), 15);
  EXPECT_EQ(list->width(), tc().width() - 30);
}

// At 400 wide the left column takes all of it and the preview is hidden; at 1280 the column is 440
// and the preview gets the other 840.
TEST_F(MainUi, NarrowWindowGivesTheLeftColumnEverything) {
  ui.win->resize(400, 700);
  ui.frame();
  EXPECT_EQ(screen().leftColumn()->width(), screen().width());
  EXPECT_FALSE(screen().preview()->isVisible());
  ui.win->resize(1280, 880);
  ui.frame();
  EXPECT_EQ(screen().leftColumn()->width(), 440);
  EXPECT_EQ(screen().preview()->width(), 840);
}

TEST_F(MainUi, EditorsFeedTheStateAndTheChangeKey) {
  clickField();
  ui.frame();
  choose(1);
  // Selecting a template already sets a non-empty change key.
  const std::string keyAfterSelect = ui.st->lastFieldsKey;
  EXPECT_NE(keyAfterSelect, "");
  EditorField* title = screen().editorFor("标题");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->lineEdit()->placeholderText(), QStringLiteral("请输入标题"));

  test::typeText(title->lineEdit(), QStringLiteral("关于"));
  ui.frame();
  EXPECT_EQ(ui.st->editors["标题"].text, "关于");
  EXPECT_NE(ui.st->lastFieldsKey, keyAfterSelect);
  // The key holds each field as name=value, so typed text shows up in it.
  EXPECT_NE(ui.st->lastFieldsKey.find("标题=关于"), std::string::npos);

  // Pasting two lines into a single-line field gives one line.
  title->lineEdit()->selectAll();
  QApplication::clipboard()->setText(QStringLiteral("第一行\n第二行"));
  title->lineEdit()->paste();
  ui.frame();
  // The line break becomes a space.
  EXPECT_EQ(ui.st->editors["标题"].text, "第一行 第二行");

  // A value the program sets (an extraction) appears in the editor.
  ui.st->editors["标题"].setText("抽取出的标题");
  ui.frame();
  EXPECT_EQ(title->text(), QStringLiteral("抽取出的标题"));
}

TEST_F(MainUi, BlankLinesFieldTakesDigitsOnly) {
  // Typed by hand: the number is not computed from the layout.
  ui.st->autoBlankLines = false;
  // Find a template with the 空行 field.
  size_t option = 0;
  // option doubles as the found flag. The loop stops after the first template with 空行, which stays
  // selected through selectTemplate, and option is that template's dropdown index, i+1.
  for (size_t i = 0; i < ui.st->templates.size() && !option; ++i) {
    ui.st->selectTemplate(ui.st->templates[i].ID);
    for (const auto& f : ui.st->fields)
      if (f == "空行") option = i + 1;
  }
  ASSERT_NE(option, 0u) << "no template has 空行";
  ui.frame();
  EditorField* blank = screen().editorFor("空行");
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->lineEdit()->placeholderText(), QStringLiteral("请输入空行数调整版记位置（如3）"));
  test::typeText(blank->lineEdit(), QStringLiteral("a3x"));
  ui.frame();
  // Letters are dropped as they are typed, so a3x keeps only 3.
  EXPECT_EQ(ui.st->editors["空行"].text, "3");
}

TEST_F(MainUi, PaddingPressFocusesTheFieldWithCaretAtEnd) {
  clickField();
  ui.frame();
  choose(1);
  EditorField* title = screen().editorFor("标题");
  ASSERT_NE(title, nullptr);
  title->setText(QStringLiteral("关于年度预算的请示"));
  title->lineEdit()->setCursorPosition(1);
  screen().aiButton()->setFocus();
  // Focus is put elsewhere first so the press must move it. The press at x 4 lands in the box's
  // padding, left of the line edit, and still focuses it with the caret after the last character.
  test::pressAt(title->box(), QPoint(4, title->box()->height() / 2));
  EXPECT_EQ(ui.win->focusWidget(), title->lineEdit());
  EXPECT_EQ(title->lineEdit()->cursorPosition(), title->text().size());
}

TEST_F(MainUi, ExtractionCardShowsSourceAndStatus) {
  EXPECT_EQ(screen().sourceNameLabel()->fullText(), QStringLiteral("未选择文件"));
  EXPECT_FALSE(screen().extractStatusLabel()->isVisible());
  ui.st->sourceFileName = "会议材料.docx";
  ui.st->setExtractStatus("请先选择内容源文档", "err");
  ui.frame();
  EXPECT_EQ(screen().sourceNameLabel()->fullText(), QStringLiteral("会议材料.docx"));
  EXPECT_TRUE(screen().extractStatusLabel()->isVisible());
  EXPECT_EQ(screen().extractStatusLabel()->text(), QStringLiteral("请先选择内容源文档"));

  test::clickAt(screen().autoDetectBox());
  // The box writes the state on the click itself, without a frame; the other direction, from state
  // to box, needs a frame.
  EXPECT_FALSE(ui.st->autoDetect);
  ui.st->autoDetect = true;
  ui.frame();
  EXPECT_TRUE(screen().autoDetectBox()->isChecked());
}

TEST_F(MainUi, ExtractionMethodIsOneOfTwo) {
  // The window starts without model settings: the offline reader is chosen.
  EXPECT_TRUE(ui.st->offlineExtract);
  EXPECT_TRUE(screen().offlineChoice()->isChecked());
  EXPECT_FALSE(screen().modelChoice()->isChecked());
  EXPECT_EQ(screen().offlineChoice()->text(), QStringLiteral("本机规则（不联网）"));
  EXPECT_EQ(screen().modelChoice()->text(), QStringLiteral("大模型"));

  // The two choices act as a pair: choosing the model one clears the offline one, and clicking it
  // again keeps it chosen.
  test::clickAt(screen().modelChoice());
  ui.frame();
  EXPECT_FALSE(ui.st->offlineExtract);
  EXPECT_FALSE(screen().offlineChoice()->isChecked());
  test::clickAt(screen().modelChoice());
  ui.frame();
  EXPECT_FALSE(ui.st->offlineExtract) << "a click on the chosen one keeps it";
  EXPECT_TRUE(screen().modelChoice()->isChecked());

  // Setting the flag in the state checks the matching choice on the next frame.
  ui.st->offlineExtract = true;
  ui.frame();
  EXPECT_TRUE(screen().offlineChoice()->isChecked());
  EXPECT_FALSE(screen().modelChoice()->isChecked());
}

}  // namespace
}  // namespace kestrin
