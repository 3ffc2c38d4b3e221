#include "app/ui/widgets.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QTextCursor>
#include <QTextEdit>
#include <QValidator>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <QAbstractTextDocumentLayout>
#include <algorithm>
#include <cmath>

#include "app/ui/colors.h"

namespace kestrin {

QFont uiFont(int sp, int weight) {
  QFont f;
  f.setPixelSize(sp);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

int lineHeight(const QFont& font) {
  QFontMetrics fm(font);
  const QRect r = fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::TextSingleLine,
                                  QStringLiteral("国Ag"));
  return std::max(fm.height(), r.height());
}

void setLabelColor(QLabel* l, QRgb color) {
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, qcolor(color));
  p.setColor(QPalette::Text, qcolor(color));
  l->setPalette(p);
}

QLabel* label(const QString& text, int sp, int weight, QRgb color, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(uiFont(sp, weight));
  l->setWordWrap(true);
  l->setTextFormat(Qt::PlainText);
  l->setTextInteractionFlags(Qt::NoTextInteraction);
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setLabelColor(l, color);
  return l;
}

TextLayer::TextLayer(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

void TextLayer::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
}

ElidedLabel::ElidedLabel(const QString& text, int sp, int weight, QRgb color, QWidget* parent)
    : QLabel(parent), full_(text) {
  setFont(uiFont(sp, weight));
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setLabelColor(this, color);
  setText(text);
}

void ElidedLabel::setFullText(const QString& text) {
  if (text == full_) return;
  full_ = text;
  setText(text);
  updateGeometry();
  update();
}

QSize ElidedLabel::sizeHint() const {
  QFontMetrics fm(font());
  return {fm.horizontalAdvance(full_) + 1, lineHeight(font())};
}

QSize ElidedLabel::minimumSizeHint() const {
  return {0, lineHeight(font())};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(QPalette::WindowText));
  QFontMetrics fm(font());
  QRect r = contentsRect();
  p.drawText(r, static_cast<int>(alignment()) | Qt::TextSingleLine,
             fm.elidedText(full_, Qt::ElideRight, r.width()));
}

QLabel* cardTitle(const QString& text, QWidget* parent) {
  QLabel* l = label(text, 14, QFont::Bold, colorPrimary, parent);
  l->setContentsMargins(0, 0, 0, 10);
  return l;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
  QLabel* l = label(text, 13, QFont::DemiBold, colorTextSub, parent);
  l->setContentsMargins(0, 0, 0, 8);
  return l;
}

QLabel* hintText(const QString& text, QWidget* parent) {
  QLabel* l = label(text, 11, QFont::Normal, colorTextMuted, parent);
  l->setContentsMargins(0, 8, 0, 8);
  return l;
}

QRgb statusColor(const std::string& kind) {
  if (kind == "ok") return colorOK;
  if (kind == "err") return colorErr;
  if (kind == "busy") return colorBusy;
  return colorTextSub;
}

QLabel* statusText(const QString& text, const std::string& kind, QWidget* parent) {
  QLabel* l = label(text, 11, QFont::Normal, statusColor(kind), parent);
  l->setContentsMargins(0, 8, 0, 0);
  return l;
}

void setStatus(QLabel* l, const QString& text, const std::string& kind) {
  if (l->text() != text) l->setText(text);
  setLabelColor(l, statusColor(kind));
}

// --- Card and top bar ---

Card::Card(QWidget* parent) : QWidget(parent) {
  content_ = new QVBoxLayout(this);
  content_->setContentsMargins(15, 15, 15, 15);
  content_->setSpacing(0);
}

void Card::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  p.setBrush(qcolor(colorBorder));
  p.drawRoundedRect(box, 10, 10);
  p.setBrush(qcolor(colorCard));
  p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 9, 9);
}

Card* card(QWidget* content, QWidget* parent) {
  auto* c = new Card(parent);
  c->content()->addWidget(content);
  return c;
}

void paintEdgedCard(QPainter& p, const QRectF& r, qreal radius, QRgb edge) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(edge));
  p.drawRoundedRect(r, radius, radius);
  p.setBrush(qcolor(colorCard));
  p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
  p.restore();
}

void paintDialogBox(QPainter& p, const QRectF& r) {
  constexpr QRgb kEdge = rgba(0x00000028);
  paintEdgedCard(p, r, 12, kEdge);
}

void DialogBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintDialogBox(p, QRectF(rect()));
}

void DialogBox::mousePressEvent(QMouseEvent* e) { e->accept(); }
void DialogBox::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }

Topbar::Topbar(const QString& title, QWidget* parent) : QWidget(parent) {
  setFixedHeight(52);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(18, 0, 18, 0);
  QLabel* t = label(title, 18, QFont::Bold, 0xFFFFFFFF, this);
  t->setWordWrap(false);
  t->setObjectName("topbarTitle");
  row->addWidget(t, 0, Qt::AlignVCenter);
  row->addStretch(1);
}

QSize Topbar::sizeHint() const { return {QWidget::sizeHint().width(), 52}; }

void Topbar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), qcolor(colorPrimary));
}

Topbar* topbar(const QString& title, QWidget* parent) { return new Topbar(title, parent); }

// --- Buttons ---

ButtonStyle defaultButtonStyle() { return {kDefaultButtonBg, kDefaultButtonHoverBg, colorText}; }
ButtonStyle primaryButtonStyle() { return {colorPrimary, colorPrimaryHover, 0xFFFFFFFF}; }

QRgb feedbackTint(QRgb c) {
  const unsigned r = qRed(c), g = qGreen(c), b = qBlue(c);
  const bool dark = (13933 * r + 46871 * g + 4732 * b) / 65536 < 129;
  auto tint = [dark](unsigned v) { return dark ? (224 * v + 8160) / 256 : 224 * v / 256; };
  return qRgba(tint(r), tint(g), tint(b), qAlpha(c));
}

QRgb buttonBackground(const ButtonStyle& style, bool hovered, bool focused) {
  QRgb bg = hovered ? style.hover : style.normal;
  return (hovered || focused) ? feedbackTint(bg) : bg;
}

namespace {
constexpr int kButtonPadV = 9;
constexpr int kButtonPadH = 12;
constexpr int kButtonTextFlags = Qt::AlignCenter | Qt::TextWordWrap;
}  // namespace

Button::Button(const QString& caption, const ButtonStyle& style, QWidget* parent)
    : HoverButton(parent), style_(style) {
  setText(caption);
  setFont(uiFont(13, QFont::Normal));
  setAttribute(Qt::WA_Hover);
  // Keyboard focus comes from Tab only, so a mouse click leaves the caret in its editor.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  ripple_ = new QVariantAnimation(this);
  ripple_->setStartValue(0.0);
  ripple_->setEndValue(1.0);
  ripple_->setDuration(450);
  ripple_->setEasingCurve(QEasingCurve::OutCubic);
  connect(ripple_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QSize Button::sizeHint() const {
  QFontMetrics fm(font());
  const int w = fm.horizontalAdvance(text()) + 2 * kButtonPadH + 1;
  return {w, heightForWidth(w)};
}

QSize Button::minimumSizeHint() const {
  QFontMetrics fm(font());
  const int w = 2 * kButtonPadH + 2 * fm.height();
  return {w, heightForWidth(w)};
}

int Button::heightForWidth(int w) const {
  // Chinese captions come from a fallback face whose lines are taller than the default
  // face's, so the caption is measured as laid out.
  QFontMetrics fm(font());
  QRect r = fm.boundingRect(QRect(0, 0, std::max(1, w - 2 * kButtonPadH), 10000),
                            kButtonTextFlags, text());
  return std::max(r.height(), lineHeight(font())) + 2 * kButtonPadV;
}

QRgb Button::currentBackground() const {
  return buttonBackground(style_, hovered_, hasFocus());
}

LinkButton::LinkButton(const QString& caption, QWidget* parent) : HoverButton(parent) {
  setText(caption);
  setFont(uiFont(12));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const {
  return {QFontMetrics(font()).horizontalAdvance(text()) + 4, lineHeight(font())};
}

void LinkButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QFont f = font();
  f.setUnderline(hovered_ || hasFocus());
  p.setFont(f);
  p.setPen(qcolor(colorPrimary));
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

void HoverButton::enterEvent(QEnterEvent* e) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(e);
}

void HoverButton::leaveEvent(QEvent* e) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(e);
}

void Button::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    ripplePos_ = e->position();
    ripple_->stop();
    ripple_->start();
  }
  QAbstractButton::mousePressEvent(e);
}

void Button::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 7, 7);
  p.fillPath(shape, qcolor(currentBackground()));
  if (ripple_->state() == QAbstractAnimation::Running) {
    const double t = ripple_->currentValue().toDouble();
    const double far = std::hypot(std::max(ripplePos_.x(), width() - ripplePos_.x()),
                                  std::max(ripplePos_.y(), height() - ripplePos_.y()));
    QColor c = qcolor(style_.text);
    c.setAlphaF(0.28 * (1.0 - t));
    p.save();
    p.setClipPath(shape);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(ripplePos_, far * t, far * t);
    p.restore();
  }
  p.setPen(qcolor(style_.text));
  p.setFont(font());
  p.drawText(rect().adjusted(kButtonPadH, kButtonPadV, -kButtonPadH, -kButtonPadV),
             kButtonTextFlags, text());
}

Button* defaultButton(const QString& caption, QWidget* parent) {
  return new Button(caption, defaultButtonStyle(), parent);
}

Button* primaryButton(const QString& caption, QWidget* parent) {
  return new Button(caption, primaryButtonStyle(), parent);
}

// --- Check box ---

namespace {
constexpr int kCheckIcon = 26;
constexpr int kCheckGap = 6;
constexpr int kCheckTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

// paintCheckIcon draws the standard check box icons (an outlined square, or a filled one with
// a tick) scaled from their 24-unit design grid into r.
void paintCheckIcon(QPainter& p, const QRectF& r, bool checked) {
  const double s = r.width() / 24.0;
  QRectF sq(r.left() + 3 * s, r.top() + 3 * s, 18 * s, 18 * s);
  QColor c = qcolor(kThemeContrastBg);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (checked) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(sq, 2 * s, 2 * s);
    QPen tick(Qt::white, 2.2 * s, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    p.setPen(tick);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(r.left() + 6.6 * s, r.top() + 12.2 * s);
    path.lineTo(r.left() + 10.0 * s, r.top() + 15.6 * s);
    path.lineTo(r.left() + 17.4 * s, r.top() + 8.2 * s);
    p.drawPath(path);
  } else {
    p.setPen(QPen(c, 2 * s));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(sq.adjusted(s, s, -s, -s), 1.5 * s, 1.5 * s);
  }
  p.restore();
}
}  // namespace

CheckBox::CheckBox(const QString& caption, QWidget* parent) : QAbstractButton(parent) {
  setText(caption);
  setCheckable(true);
  setFont(uiFont(11, QFont::Normal));
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

QRect CheckBox::textRect(int width) const {
  const int left = kCheckIcon + kCheckGap;
  return {left, 0, std::max(1, width - left), 10000};
}

QSize CheckBox::sizeHint() const {
  QFontMetrics fm(font());
  return {kCheckIcon + kCheckGap + fm.horizontalAdvance(text()) + 1,
          std::max(kCheckIcon, lineHeight(font()))};
}

QSize CheckBox::minimumSizeHint() const {
  return {kCheckIcon + kCheckGap + 4 * QFontMetrics(font()).height(), kCheckIcon};
}

int CheckBox::heightForWidth(int w) const {
  QFontMetrics fm(font());
  QRect r = fm.boundingRect(textRect(w), kCheckTextFlags, text());
  return std::max(kCheckIcon, r.height());
}

void CheckBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int h = height();
  paintCheckIcon(p, QRectF(0, (h - kCheckIcon) / 2.0, kCheckIcon, kCheckIcon), isChecked());
  if (hasFocus()) {
    p.setRenderHint(QPainter::Antialiasing);
    QColor f = qcolor(kThemeContrastBg);
    f.setAlpha(40);
    p.setPen(Qt::NoPen);
    p.setBrush(f);
    p.drawEllipse(QRectF(0, (h - kCheckIcon) / 2.0, kCheckIcon, kCheckIcon));
  }
  p.setPen(qcolor(kThemeForeground));
  p.setFont(font());
  QRect tr = textRect(width());
  tr.setHeight(h);
  p.drawText(tr, kCheckTextFlags, text());
}

// --- Editor field ---

QString cleanSingleLine(const QString& text, const std::string& filter) {
  const QString allowed = QString::fromStdString(filter);
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    QChar c = text[i];
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      c = u' ';
    }
    if (!allowed.isEmpty() && !allowed.contains(c)) continue;
    out.append(c);
  }
  return out;
}

namespace {

// SingleLineValidator applies cleanSingleLine to everything typed or pasted.
class SingleLineValidator : public QValidator {
 public:
  SingleLineValidator(std::string filter, QObject* parent)
      : QValidator(parent), filter_(std::move(filter)) {}
  State validate(QString& input, int& pos) const override {
    QString before = cleanSingleLine(input.left(pos), filter_);
    QString all = cleanSingleLine(input, filter_);
    if (all != input) {
      input = all;
      pos = static_cast<int>(std::min(before.size(), all.size()));
    }
    return Acceptable;
  }

 private:
  std::string filter_;
};

// MaskStyle shows a password editor's characters as "*" whatever the platform style uses.
class MaskStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* opt, const QWidget* w,
                QStyleHintReturn* ret) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, opt, w, ret);
  }
};

QStyle* maskStyle() {
  static MaskStyle* style = new MaskStyle();
  return style;
}

void styleEditorPalette(QWidget* w) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, Qt::transparent);
  p.setColor(QPalette::Text, qcolor(kThemeForeground));
  p.setColor(QPalette::PlaceholderText, qcolor(kThemeHint));
  p.setColor(QPalette::Highlight, qcolor(kThemeSelection));
  p.setColor(QPalette::HighlightedText, qcolor(kThemeForeground));
  // A value the program computes in place of the user's is shown greyed.
  p.setColor(QPalette::Disabled, QPalette::Text, qcolor(colorTextMuted));
  w->setPalette(p);
}

constexpr int kSingleLineHeight = 22;
constexpr int kMultiLineMinHeight = 56;

// EditorBox paints the rounded editor box and sends presses on its padding to the editor.
class EditorBox : public QWidget {
 public:
  EditorBox(bool paddingFocus, QWidget* parent) : QWidget(parent), paddingFocus_(paddingFocus) {
    setCursor(Qt::IBeamCursor);
  }
  QWidget* editor = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(colorInputBorder));
    QRectF r(rect());
    p.drawRoundedRect(r, 4, 4);
    p.setBrush(qcolor(colorCard));
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 3, 3);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (!paddingFocus_ || !editor || editor->geometry().contains(e->position().toPoint())) {
      QWidget::mousePressEvent(e);
      return;
    }
    editor->setFocus(Qt::MouseFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      line->deselect();
      line->end(false);
    } else if (auto* text = qobject_cast<QTextEdit*>(editor)) {
      QTextCursor c = text->textCursor();
      c.movePosition(QTextCursor::End);
      text->setTextCursor(c);
    }
    e->accept();
  }

 private:
  bool paddingFocus_;
};

}  // namespace

EditorField::EditorField(const QString& labelText, const QString& hint, const EditorOptions& opts,
                         QWidget* parent)
    : QWidget(parent), opts_(opts) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(fieldLabel(labelText, this));

  auto* boxHolder = new QVBoxLayout();
  boxHolder->setContentsMargins(1, 1, 1, 1);
  auto* box = new EditorBox(opts.paddingFocus, this);
  box_ = box;
  boxHolder->addWidget(box);
  col->addLayout(boxHolder);

  auto* inner = new QVBoxLayout(box);
  inner->setSpacing(0);
  const QFont font = uiFont(12, QFont::Normal);
  if (opts.multiLine) {
    inner->setContentsMargins(9, 7, 9, 7);
    multi_ = new QTextEdit(box);
    multi_->setFont(font);
    multi_->setAcceptRichText(false);
    multi_->setFrameShape(QFrame::NoFrame);
    multi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    multi_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    multi_->setLineWrapMode(QTextEdit::WidgetWidth);
    multi_->setTabChangesFocus(true);
    multi_->document()->setDocumentMargin(0);
    multi_->setPlaceholderText(hint);
    multi_->viewport()->setAutoFillBackground(false);
    styleEditorPalette(multi_);
    multi_->setFixedHeight(kMultiLineMinHeight);
    connect(multi_->document()->documentLayout(),
            &QAbstractTextDocumentLayout::documentSizeChanged, this, [this](const QSizeF& s) {
              int h = std::max(kMultiLineMinHeight, static_cast<int>(std::ceil(s.height())));
              if (multi_->height() != h) multi_->setFixedHeight(h);
            });
    connect(multi_, &QTextEdit::textChanged, this, [this] {
      if (!settingText_) emit edited(multi_->toPlainText());
    });
    inner->addWidget(multi_);
    box->editor = multi_;
  } else {
    inner->setContentsMargins(9, 5, 9, 5);
    line_ = new QLineEdit(box);
    line_->setFont(font);
    line_->setFrame(false);
    line_->setFixedHeight(kSingleLineHeight);
    line_->setTextMargins(0, 0, 0, 0);
    line_->setPlaceholderText(hint);
    line_->setValidator(new SingleLineValidator(opts.filter, line_));
    styleEditorPalette(line_);
    if (opts.masked) {
      line_->setStyle(maskStyle());
      line_->setEchoMode(QLineEdit::Password);
    }
    connect(line_, &QLineEdit::textChanged, this, [this](const QString& t) {
      if (!settingText_) emit edited(t);
    });
    inner->addWidget(line_);
    box->editor = line_;
  }
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString EditorField::text() const { return line_ ? line_->text() : multi_->toPlainText(); }

void EditorField::setText(const QString& t) {
  if (text() == t) return;
  settingText_ = true;
  if (line_) line_->setText(t);
  else multi_->setPlainText(t);
  settingText_ = false;
}

QWidget* EditorField::editorWidget() const {
  return line_ ? static_cast<QWidget*>(line_) : static_cast<QWidget*>(multi_);
}

void EditorField::setHint(const QString& hint) {
  if (line_) line_->setPlaceholderText(hint);
  else multi_->setPlaceholderText(hint);
}

void EditorField::bind(TextEditor* record, std::function<void()> onEdit) {
  record_ = record;
  onEdit_ = std::move(onEdit);
  shownRevision_ = record->revision;
  setText(QString::fromStdString(record->text));
  record->text = text().toStdString();
  connect(this, &EditorField::edited, this, [this](const QString& t) {
    if (!record_) return;
    record_->text = t.toStdString();
    if (onEdit_) onEdit_();
  });
}

void EditorField::setComputed(bool on, const QString& value) {
  if (on) {
    computed_ = true;
    editorWidget()->setEnabled(false);
    setText(value);
    return;
  }
  if (!computed_) return;
  computed_ = false;
  editorWidget()->setEnabled(true);
  if (record_) setText(QString::fromStdString(record_->text));
}

void EditorField::sync() {
  if (computed_ || !record_ || record_->revision == shownRevision_) return;
  shownRevision_ = record_->revision;
  setText(QString::fromStdString(record_->text));
  // A single-line editor may have turned line breaks into spaces; the record shows what the
  // user sees.
  record_->text = text().toStdString();
}

QString thinScrollBarStyle() {
  // Indicator: the theme's foreground at 150/255, 200/255 while hovered, at least 38 dp long.
  return QStringLiteral(
      "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
      "QScrollBar::handle:vertical { background: rgba(0,0,0,150); min-height: 38px;"
      " border-radius: 2px; margin: 2px 3px; }"
      "QScrollBar::handle:vertical:hover { background: rgba(0,0,0,200); }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"
      "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }"
      "QScrollBar::handle:horizontal { background: rgba(0,0,0,150); min-width: 38px;"
      " border-radius: 3px; margin: 2px; }"
      "QScrollBar::handle:horizontal:hover { background: rgba(0,0,0,200); }"
      "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
      "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }");
}

}  // namespace kestrin
