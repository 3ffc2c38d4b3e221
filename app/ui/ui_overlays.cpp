#include "app/ui/ui_overlays.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "app/platform/platform_text.h"
#include "app/state/model.h"
#include "app/ui/colors.h"
#include "app/ui/widgets.h"

namespace kestrin {

namespace {

constexpr int kBusyW = 160, kBusyH = 76;
constexpr QRgb kBusyBorder = rgba(0xD6DAE0FF);
constexpr int kHintWidth = 440;
constexpr int kHintPadV = 18, kHintPadH = 20;
constexpr int kHintTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

QString hintTitle() { return QString::fromUtf8(platform_text::kOfficeHintTitle); }
QString hintBody() { return QString::fromUtf8(platform_text::kOfficeHintBody); }

int wrappedHeight(const QFont& font, int width, const QString& text) {
  return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(1, width), 100000), kHintTextFlags,
                                         text).height();
}

}  // namespace

int overlayDialogWidth(int windowWidth, int preferred) {
  return windowWidth < preferred ? std::max(0, windowWidth - 32) : preferred;
}

void paintDimmedDialog(QPainter& p, const QRect& layer, const QRect& dialog) {
  p.fillRect(layer, qcolor(colorOverlay));
  paintDialogBox(p, QRectF(dialog));
}

// --- Busy card ---

BusyCard::BusyCard(QWidget* parent) : TextLayer(parent) { resize(kBusyW, kBusyH); }

void BusyCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintEdgedCard(p, QRectF(rect()), 10, kBusyBorder);

  const QRect inner = rect().adjusted(12, 12, -12, -12);
  const QFont head = uiFont(14, QFont::DemiBold);
  const QFont sub = uiFont(12, QFont::Normal);
  const int h1 = lineHeight(head), h2 = lineHeight(sub);
  const int top = inner.top() + (inner.height() - h1 - h2) / 2;
  p.setFont(head);
  p.setPen(qcolor(colorText));
  p.drawText(QRect(inner.left(), top, inner.width(), h1), Qt::AlignCenter | Qt::TextSingleLine,
             QStringLiteral("处理中…"));
  p.setFont(sub);
  p.setPen(qcolor(colorTextMuted));
  p.drawText(QRect(inner.left(), top + h1, inner.width(), h2),
             Qt::AlignCenter | Qt::TextSingleLine,
             QFontMetrics(sub).elidedText(text(), Qt::ElideRight, inner.width()));
}

void busyOverlay(BusyCard& card, const AppState& st) {
  if (!st.busy) {
    card.hide();
    return;
  }
  card.setText(QString::fromStdString(st.busyText));
  if (QWidget* parent = card.parentWidget()) {
    card.move((parent->width() - kBusyW) / 2, (parent->height() - kBusyH) / 2);
  }
  card.show();
  card.raise();
}

// --- Office hint ---

WordHint::WordHint(AppState& st, std::function<void()> requestFrame, QWidget* parent)
    : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The button is the hint's only control; it sits beside the layer, not in it, because the
  // layer passes every pointer event on and would take its children along.
  ok_ = primaryButton(QStringLiteral("知道了"), parent);
  QObject::connect(ok_, &QAbstractButton::clicked, this, [&st, requestFrame] {
    ++st.btnWordHintOK.clicks;
    requestFrame();
  });
  hide();
  ok_->hide();
}

void WordHint::place() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  setGeometry(parent->rect());
  const int w = overlayDialogWidth(width(), kHintWidth);
  const int contentW = std::max(0, w - 2 * kHintPadH);
  const int titleH = wrappedHeight(uiFont(17, QFont::Bold), contentW, hintTitle());
  const int bodyH = wrappedHeight(uiFont(14, QFont::Normal), contentW, hintBody());
  const QSize btn = ok_->sizeHint();
  const int btnH = btn.height() + 4;
  const int h = kHintPadV + titleH + 8 + bodyH + 16 + btnH + kHintPadV;
  dialog_ = QRect((width() - w) / 2, (height() - h) / 2, w, h);
  ok_->setGeometry(dialog_.right() + 1 - kHintPadH - 2 - btn.width(),
                   dialog_.bottom() + 1 - kHintPadV - 2 - btn.height(), btn.width(), btn.height());
}

void WordHint::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintDimmedDialog(p, rect(), dialog_);

  const int contentW = std::max(0, dialog_.width() - 2 * kHintPadH);
  const QFont titleFont = uiFont(17, QFont::Bold);
  const QFont bodyFont = uiFont(14, QFont::Normal);
  int y = dialog_.top() + kHintPadV;
  const int x = dialog_.left() + kHintPadH;
  const int titleH = wrappedHeight(titleFont, contentW, hintTitle());
  p.setFont(titleFont);
  p.setPen(qcolor(colorPrimary));
  p.drawText(QRect(x, y, contentW, titleH), kHintTextFlags, hintTitle());
  y += titleH + 8;
  const int bodyH = wrappedHeight(bodyFont, contentW, hintBody());
  p.setFont(bodyFont);
  p.setPen(qcolor(colorText));
  p.drawText(QRect(x, y, contentW, bodyH), kHintTextFlags, hintBody());
}

void wordHintOverlay(WordHint& hint, AppState& st) {
  while (st.btnWordHintOK.clicked()) st.showWordHint = false;
  if (!st.showWordHint) {
    hint.hide();
    hint.okButton()->hide();
    return;
  }
  hint.place();
  hint.show();
  hint.raise();
  hint.okButton()->show();
  hint.okButton()->raise();
  hint.update();
}

}  // namespace kestrin
