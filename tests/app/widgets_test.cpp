// The shared widgets: button colours, status colours, and the editor field's behaviour (paste,
// digit filter, growth, masking, a press on the padding).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/ui/colors.h"
#include "app/ui/widgets.h"
#include "tests/app/ui_env.h"

namespace kestrin {
namespace {

// Colours are stored as RGBA values with alpha in the lowest byte. qcolor converts them, so
// colorAdsBg appears as ARGB #ff2b2f36.
TEST(Palette, HexNotationKeepsAlphaLast) {
  EXPECT_EQ(qAlpha(colorOverlay), 0x8E);
  EXPECT_EQ(qRed(colorOverlay), 0);
  EXPECT_EQ(qcolor(colorPrimary), QColor(0xB0, 0x1E, 0x23, 0xFF));
  EXPECT_EQ(qcolor(colorAdsBg).name(QColor::HexArgb), "#ff2b2f36");
}

// Colours are compared as ARGB names, so a failure prints readable hex. Hovering the primary
// button darkens 0xB01E23 to 0xA43235.
TEST(Buttons, HoverAndFocusTint) {
  struct Case {
    const char* name;
    ButtonStyle style;
    bool hovered, focused;
    QRgb want;
  };
  const Case cases[] = {
      {"primary idle", primaryButtonStyle(), false, false, colorPrimary},
      {"primary hovered", primaryButtonStyle(), true, false, rgba(0xA43235FF)},
      {"primary focused", primaryButtonStyle(), false, true, rgba(0xB93A3EFF)},
      {"default idle", defaultButtonStyle(), false, false, rgba(0xE4E7EBFF)},
      {"default hovered", defaultButtonStyle(), true, false, rgba(0xB6B8BDFF)},
      {"default focused", defaultButtonStyle(), false, true, feedbackTint(rgba(0xE4E7EBFF))},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qcolor(buttonBackground(c.style, c.hovered, c.focused)).name(QColor::HexArgb),
              qcolor(c.want).name(QColor::HexArgb))
        << c.name;
  // Alpha is never touched by the tint.
  EXPECT_EQ(qAlpha(feedbackTint(rgba(0x10203040))), 0x40);
}

// At its natural width the caption takes one line and heightForWidth equals the size hint's
// height. At 60 px it wraps and grows taller. The button has no parent, so the test deletes it.
TEST(Buttons, WrapCaptionWhenNarrow) {
  Button* b = primaryButton(QStringLiteral("智能抽取并填入"));
  const int oneLine = b->heightForWidth(b->sizeHint().width());
  EXPECT_EQ(oneLine, b->sizeHint().height());
  EXPECT_GT(b->heightForWidth(60), oneLine);
  delete b;
}

// Only an exact, case-sensitive kind gets its colour; "OK", "busy " with a space and unknown kinds
// all fall back to colorTextSub.
TEST(StatusText, ColourByExactKind) {
  struct Case {
    const char* kind;
    QRgb want;
  };
  const Case cases[] = {{"ok", colorOK},       {"err", colorErr},      {"busy", colorBusy},
                        {"OK", colorTextSub},  {"Err", colorTextSub},  {"", colorTextSub},
                        {"busy ", colorTextSub}, {"warn", colorTextSub}};
  for (const auto& c : cases) EXPECT_EQ(statusColor(c.kind), c.want) << '"' << c.kind << '"';
}

// A CR LF pair becomes one space, as does a single LF, both on paste and in text set by setText.
TEST(EditorField, SingleLinePasteTurnsLineBreaksIntoSpaces) {
  EditorField f(QStringLiteral("标题"), QStringLiteral("请输入标题"), {});
  f.show();
  QApplication::clipboard()->setText(QStringLiteral("第一行\r\n第二行\n第三行"));
  f.lineEdit()->paste();
  EXPECT_EQ(f.text(), QStringLiteral("第一行 第二行 第三行"));
  // Text the program sets follows the same rule.
  f.setText(QStringLiteral("甲\n乙"));
  EXPECT_EQ(f.text(), QStringLiteral("甲 乙"));
}

// Only characters found in filter are kept, whether typed or pasted: "a3b" leaves "3", and pasting
// "1x2" after it gives "312".
TEST(EditorField, DigitFilterDropsEverythingElse) {
  EditorOptions opts;
  opts.filter = "0123456789";
  EditorField f(QStringLiteral("空行"), QString(), opts);
  f.show();
  test::typeText(f.lineEdit(), QStringLiteral("a3b"));
  EXPECT_EQ(f.text(), QStringLiteral("3"));
  QApplication::clipboard()->setText(QStringLiteral("1x2"));
  f.lineEdit()->paste();
  EXPECT_EQ(f.text(), QStringLiteral("312"));
}

// bind copies the record's text into the widget. A user edit writes back to the record and calls
// the callback; sync pulls a program change into the widget without calling it.
TEST(EditorField, EditsReachTheRecordAndProgramTextReachesTheWidget) {
  TextEditor record;
  record.setText("旧值");
  int edits = 0;
  EditorField f(QStringLiteral("标题"), QString(), {});
  f.bind(&record, [&] { ++edits; });
  EXPECT_EQ(f.text(), QStringLiteral("旧值"));
  f.show();
  f.lineEdit()->end(false);
  test::typeText(f.lineEdit(), QStringLiteral("甲"));
  EXPECT_EQ(record.text, "旧值甲");
  EXPECT_GE(edits, 1);

  record.setText("抽取结果");
  const int before = edits;
  f.sync();
  EXPECT_EQ(f.text(), QStringLiteral("抽取结果"));
  EXPECT_EQ(edits, before) << "a program change is not a user edit";
}

// Pre-edit text stays out of the record until it is committed. The multi-line editor is unbound,
// so only its own text is checked.
TEST(EditorField, InputMethodCommitsReachTheRecord) {
  TextEditor record;
  EditorField single(QStringLiteral("标题"), QString(), {});
  single.bind(&record, [] {});
  single.show();
  QInputMethodEvent preedit(QStringLiteral("guanyu"), {});
  QCoreApplication::sendEvent(single.lineEdit(), &preedit);
  EXPECT_EQ(record.text, "") << "text still being composed is not the field's value";
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("关于"));
  QCoreApplication::sendEvent(single.lineEdit(), &commit);
  EXPECT_EQ(record.text, "关于");

  EditorOptions opts;
  opts.multiLine = true;
  EditorField multi(QStringLiteral("正文"), QString(), opts);
  multi.show();
  QInputMethodEvent commit2;
  commit2.setCommitString(QStringLiteral("正文内容"));
  QCoreApplication::sendEvent(multi.textEdit(), &commit2);
  EXPECT_EQ(multi.text(), QStringLiteral("正文内容"));
}

// In a 360 px wide host the multi-line editor starts 56 px high. Long text makes it grow taller
// rather than show a scroll bar.
TEST(EditorField, MultiLineStartsAt56AndGrows) {
  EditorOptions opts;
  opts.multiLine = true;
  QWidget host;
  auto* l = new QVBoxLayout(&host);
  auto* f = new EditorField(QStringLiteral("正文"), QStringLiteral("请输入正文"), opts);
  l->addWidget(f);
  host.resize(360, 400);
  host.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(f->textEdit()->height(), 56);
  f->setText(QString(QStringLiteral("这是一段很长的正文，")).repeated(40));
  QCoreApplication::processEvents();
  EXPECT_GT(f->textEdit()->height(), 56);
  EXPECT_FALSE(f->textEdit()->verticalScrollBar()->isVisible());
}

// text() returns the real characters, while the display shows one star for each: five here.
TEST(EditorField, MaskedEditorShowsStars) {
  EditorOptions opts;
  opts.masked = true;
  EditorField f(QStringLiteral("API Key"), QStringLiteral("API Key"), opts);
  f.show();
  test::typeText(f.lineEdit(), QStringLiteral("sk-12"));
  EXPECT_EQ(f.text(), QStringLiteral("sk-12"));
  EXPECT_EQ(f.lineEdit()->displayText(), QStringLiteral("*****"));
}

// A press on the box's padding focuses the line edit with the caret after the last of its 11
// characters. A press inside the line edit at x 1 puts the caret at 0.
TEST(EditorField, PressOnPaddingFocusesWithCaretAtEnd) {
  QWidget host;
  auto* l = new QVBoxLayout(&host);
  auto* other = new QLineEdit();
  auto* f = new EditorField(QStringLiteral("标题"), QString(), {});
  l->addWidget(other);
  l->addWidget(f);
  host.resize(300, 200);
  host.show();
  host.activateWindow();
  QCoreApplication::processEvents();
  f->setText(QStringLiteral("关于做好年度工作的通知"));
  f->lineEdit()->setCursorPosition(2);
  other->setFocus();
  ASSERT_EQ(host.focusWidget(), other);

  QWidget* box = f->box();
  test::pressAt(box, QPoint(3, box->height() / 2));  // the left padding
  EXPECT_EQ(host.focusWidget(), f->lineEdit());
  EXPECT_EQ(f->lineEdit()->cursorPosition(), f->text().size());

  // A press in the text area is the editor's own: it places the caret where it lands.
  other->setFocus();
  test::pressAt(f->lineEdit(), QPoint(1, f->lineEdit()->height() / 2));
  EXPECT_EQ(host.focusWidget(), f->lineEdit());
  EXPECT_EQ(f->lineEdit()->cursorPosition(), 0);
}

}  // namespace
}  // namespace kestrin
