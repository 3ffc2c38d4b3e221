// widgets.h — the shared widgets every screen piece is built from: the card, the red top bar,
// the two button styles, the four text styles, the labelled editor field and the check box.
//
// Sizes are in device-independent pixels (dp); text sizes in sp are the same unit, so a font of
// 13 sp is a pixel size of 13. The widgets know nothing of the window's state: the screen
// pieces connect their signals to the state's click records.
#pragma once
#include <QAbstractButton>
#include <QPainter>
#include <QFrame>
#include <QLabel>
#include <QRgb>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "app/state/widget_state.h"

class QLineEdit;
class QTextEdit;
class QVBoxLayout;
class QVariantAnimation;

namespace kestrin {

// uiFont returns the default face at a pixel size of sp with the given weight
// (QFont::Normal, QFont::DemiBold or QFont::Bold).
QFont uiFont(int sp, int weight = 400);

// lineHeight is the height of one line of text in this font. Chinese text is drawn from a
// fallback face whose lines are taller than the default face's, so it is measured on a line
// that holds both scripts.
int lineHeight(const QFont& font);

// label returns a plain, wrapping, non-selectable label in the given size, weight and colour.
QLabel* label(const QString& text, int sp, int weight, QRgb color, QWidget* parent = nullptr);

// TextLayer is a widget that shows one text and takes no pointer input; it starts hidden.
// Subclasses draw the text in their own way.
class TextLayer : public QWidget {
 public:
  explicit TextLayer(QWidget* parent);
  void setText(const QString& text);
  const QString& text() const { return text_; }

 private:
  QString text_;
};

// elidedLabel returns a one-line label that cuts its text with "…" when it is too wide.
class ElidedLabel : public QLabel {
 public:
  ElidedLabel(const QString& text, int sp, int weight, QRgb color, QWidget* parent = nullptr);
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString full_;
};

// The four text styles. Their spacing (10 dp under a card title, 8 dp under a field label,
// 8 dp above and below a hint, 8 dp above a status line) is part of the label.
QLabel* cardTitle(const QString& text, QWidget* parent = nullptr);
QLabel* fieldLabel(const QString& text, QWidget* parent = nullptr);
QLabel* hintText(const QString& text, QWidget* parent = nullptr);
QLabel* statusText(const QString& text, const std::string& kind, QWidget* parent = nullptr);

// statusColor returns the colour of a status line of this kind: "ok", "err" and "busy" have
// their own, compared exactly; everything else is drawn as plain text.
QRgb statusColor(const std::string& kind);

// setStatus updates a status label made by statusText (or any label) to text and kind.
void setStatus(QLabel* label, const QString& text, const std::string& kind);

// setLabelColor sets the text colour of a label.
void setLabelColor(QLabel* label, QRgb color);

// Card is the white, rounded, grey-edged frame of every block of the left column: a 1 dp
// transparent margin, then the card, then 14 dp of padding around the content.
class Card : public QWidget {
 public:
  explicit Card(QWidget* parent = nullptr);
  // content is the column the card's children go into.
  QVBoxLayout* content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QVBoxLayout* content_;
};

// card wraps one widget in a Card.
Card* card(QWidget* content, QWidget* parent = nullptr);

// paintEdgedCard paints a white card rounded by radius with a 1 dp edge of the colour edge:
// the shape of the dialogs and of the busy card.
void paintEdgedCard(QPainter& p, const QRectF& r, qreal radius, QRgb edge);

// paintDialogBox paints the white box of a dialog over the dimmed window at r: rounded by
// 12 dp, with a faint 1 dp edge.
void paintDialogBox(QPainter& p, const QRectF& r);

// DialogBox is the white box of a dialog that lies over the dimmed window (paintDialogBox).
// The presses that land on it stay away from the backdrop behind it.
class DialogBox : public QWidget {
 public:
  explicit DialogBox(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
};

// Topbar is the red bar across the top of the window: 52 dp high, title at the left.
class Topbar : public QWidget {
 public:
  explicit Topbar(const QString& title, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

Topbar* topbar(const QString& title, QWidget* parent = nullptr);

// ButtonStyle is what sets the two button styles apart.
struct ButtonStyle {
  QRgb normal;
  QRgb hover;
  QRgb text;
};

inline constexpr QRgb kDefaultButtonBg = 0xFFE4E7EB;       // #E4E7EBFF
inline constexpr QRgb kDefaultButtonHoverBg = 0xFFD0D3D8;  // #D0D3D8FF
ButtonStyle defaultButtonStyle();
ButtonStyle primaryButtonStyle();

// feedbackTint is the darkening or lightening a standard button shows while it is hovered
// or has the keyboard focus: light colours get darker, dark ones lighter; alpha stays.
QRgb feedbackTint(QRgb c);

// buttonBackground returns the colour a button of this style is painted with.
QRgb buttonBackground(const ButtonStyle& style, bool hovered, bool focused);

// HoverButton is a button that knows whether the pointer is over it and repaints when that
// changes; the painted buttons of the window build on it.
class HoverButton : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;
  bool hovered() const { return hovered_; }

 protected:
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

  bool hovered_ = false;
};

// LinkButton is a link in a line of text: 12 sp in the brand red, underlined while the pointer
// is over it or it has the keyboard focus.
class LinkButton : public HoverButton {
 public:
  explicit LinkButton(const QString& caption, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Button is a rounded, padded button (7 dp radius, 9 dp × 12 dp padding, 13 sp caption) with
// hover colours and a press ripple. The caption wraps when the button is too narrow.
class Button : public HoverButton {
 public:
  Button(const QString& caption, const ButtonStyle& style, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QRgb currentBackground() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;

 private:
  ButtonStyle style_;
  QPointF ripplePos_;
  QVariantAnimation* ripple_;
};

Button* defaultButton(const QString& caption, QWidget* parent = nullptr);
Button* primaryButton(const QString& caption, QWidget* parent = nullptr);

// CheckBox is the standard check box: a 26 dp box icon in the theme's contrast colour and an
// 11 sp caption that wraps; a click on the icon or the caption flips it.
class CheckBox : public QAbstractButton {
 public:
  CheckBox(const QString& caption, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool hitButton(const QPoint&) const override { return true; }

 private:
  QRect textRect(int width) const;
};

// The theme colours of the text editors and the check box.
inline constexpr QRgb kThemeForeground = 0xFF000000;   // #000000FF
inline constexpr QRgb kThemeHint = 0xBB000000;         // #000000BB
inline constexpr QRgb kThemeContrastBg = 0xFF3F51B5;   // #3F51B5FF
inline constexpr QRgb kThemeSelection = 0x603F51B5;    // #3F51B560

// EditorOptions fix what kind of editor an EditorField holds.
struct EditorOptions {
  bool multiLine = false;
  std::string filter;  // characters the user may type; empty allows all
  bool masked = false;  // show every character as "*"
  bool paddingFocus = true;  // a press on the box's padding focuses the editor
};

// EditorField is the labelled editor block: the field label, then the rounded box with the
// editor inside. A single-line editor is one 22 dp row and turns pasted line breaks into
// spaces; a multi-line editor starts 56 dp high and grows with its wrapped text. A press on the
// box's padding gives the editor the focus with the caret after the last character.
class EditorField : public QWidget {
  Q_OBJECT
 public:
  EditorField(const QString& label, const QString& hint, const EditorOptions& opts,
              QWidget* parent = nullptr);

  QString text() const;
  // setText replaces the text without reporting it as an edit.
  void setText(const QString& text);
  bool multiLine() const { return opts_.multiLine; }
  // editorWidget is the Qt editor inside the box (a QLineEdit or a QTextEdit).
  QWidget* editorWidget() const;
  QLineEdit* lineEdit() const { return line_; }
  QTextEdit* textEdit() const { return multi_; }
  QWidget* box() const { return box_; }
  void setHint(const QString& hint);

  // bind ties the field to the editor record it shows: every user edit is written into
  // record->text and reported to onEdit; sync copies a text the program set (a new revision)
  // into the widget.
  void bind(TextEditor* record, std::function<void()> onEdit);
  void sync();
  TextEditor* record() const { return record_; }
  // setComputed shows value greyed in place of the user's text, which the editor then neither
  // shows nor changes; off brings the user's text back for editing.
  void setComputed(bool on, const QString& value = QString());
  bool computed() const { return computed_; }

 signals:
  // edited reports every change the user makes to the text.
  void edited(const QString& text);

 private:
  EditorOptions opts_;
  QWidget* box_;
  QLineEdit* line_ = nullptr;
  QTextEdit* multi_ = nullptr;
  bool settingText_ = false;
  bool computed_ = false;
  TextEditor* record_ = nullptr;
  uint64_t shownRevision_ = 0;
  std::function<void()> onEdit_;
};

// cleanSingleLine applies the rules of a single-line editor to text: line breaks become
// spaces and, with a non-empty filter, characters outside it are dropped.
QString cleanSingleLine(const QString& text, const std::string& filter);

// thinScrollBarStyle is the style sheet of the slim scroll indicators of the window's lists.
QString thinScrollBarStyle();

}  // namespace kestrin
