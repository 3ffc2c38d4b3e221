#include "app/ui/ui_drop.h"

#include <QApplication>
#include <QFontMetrics>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/state/model.h"
#include "app/ui/colors.h"
#include "app/ui/ui_overlays.h"
#include "app/ui/widgets.h"
#include "backend/base/fsutil.h"

namespace kestrin {

namespace {

constexpr int kOfferWidth = 440;
constexpr size_t kMaxDroppedFiles = 64;  // more is no deliberate drop; the rest are not looked at

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

std::vector<std::string> droppedFiles(const QMimeData* mime) {
  std::vector<std::string> out;
  if (!mime || !mime->hasUrls()) return out;
  for (const QUrl& url : mime->urls()) {
    if (out.size() >= kMaxDroppedFiles) break;
    if (url.isLocalFile() && url.host().isEmpty() && !url.toLocalFile().isEmpty())
      out.push_back(url.toLocalFile().toStdString());
  }
  return out;
}

// --- Filter ---

DropFilter::DropFilter(AppState& st, QWidget* window, std::function<void()> requestFrame)
    : st_(st), window_(window), requestFrame_(std::move(requestFrame)) {
  window_->setAcceptDrops(true);
  qApp->installEventFilter(this);
}

DropFilter::~DropFilter() { qApp->removeEventFilter(this); }

bool DropFilter::eventFilter(QObject* obj, QEvent* e) {
  const QEvent::Type type = e->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave &&
      type != QEvent::Drop)
    return false;
  auto* target = qobject_cast<QWidget*>(obj);
  if (!target || target->window() != window_) return false;
  if (type == QEvent::DragLeave) {
    // Leaving one widget for another inside the window comes with an enter of the other.
    if (st_.dropHover) {
      st_.dropHover = false;
      requestFrame_();
    }
    return false;
  }
  auto* drop = static_cast<QDropEvent*>(e);
  const std::vector<std::string> files = droppedFiles(drop->mimeData());
  if (files.empty()) return false;  // text and links are the widgets' own business
  const bool shift = drop->modifiers() & Qt::ShiftModifier;
  if (!st_.acceptsDrop()) {
    drop->ignore();
    if (st_.dropHover) {
      st_.dropHover = false;
      requestFrame_();
    }
    return true;
  }
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (type == QEvent::Drop) st_.dropFiles(files, shift);
  else st_.dropHoverFor(files, shift);
  requestFrame_();
  return true;
}

// --- Highlight ---

void DropHighlight::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), qcolor(rgba(0xB01E231A)));
  QPen edge(qcolor(colorPrimary), 3, Qt::DashLine);
  p.setPen(edge);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(rect()).adjusted(8, 8, -8, -8), 12, 12);

  const QFont f = uiFont(16, QFont::DemiBold);
  QFontMetrics fm(f);
  const int w = std::min(width() - 48, fm.horizontalAdvance(text()) + 48);
  const int h = lineHeight(f) + 28;
  const QRectF pill((width() - w) / 2.0, (height() - h) / 2.0, w, h);
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(colorPrimary));
  p.drawRoundedRect(pill, h / 2.0, h / 2.0);
  p.setFont(f);
  p.setPen(qcolor(colorCard));
  p.drawText(pill, Qt::AlignCenter | Qt::TextSingleLine,
             fm.elidedText(text(), Qt::ElideRight, std::max(0, w - 24)));
}

// --- Template offer ---

TemplateOfferDialog::TemplateOfferDialog(AppState& st, std::function<void()> requestFrame,
                                         QWidget* parent)
    : QWidget(parent), st_(st), requestFrame_(requestFrame) {
  box_ = new QWidget(this);
  auto* col = new QVBoxLayout(box_);
  col->setContentsMargins(20, 18, 20, 18);
  col->setSpacing(0);
  col->addWidget(label(QStringLiteral("添加为模板"), 17, QFont::Bold, colorPrimary, box_));
  col->addSpacing(8);
  body_ = label(QString(), 14, QFont::Normal, colorText, box_);
  col->addWidget(body_);
  // The two lines under the body keep their 8 dp above them only while they are shown.
  notice_ = label(QString(), 13, QFont::Normal, colorWarn, box_);
  notice_->setContentsMargins(0, 8, 0, 0);
  col->addWidget(notice_);
  error_ = label(QString(), 13, QFont::Normal, colorErr, box_);
  error_->setContentsMargins(0, 8, 0, 0);
  col->addWidget(error_);
  col->addSpacing(16);
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  row->addStretch(1);
  cancel_ = defaultButton(QStringLiteral("取消"), box_);
  add_ = primaryButton(QStringLiteral("添加为模板"), box_);
  row->addWidget(cancel_);
  row->addWidget(add_);
  col->addLayout(row);
  QObject::connect(add_, &QAbstractButton::clicked, this, [this, requestFrame] {
    ++st_.btnOfferAdd.clicks;
    requestFrame();
  });
  QObject::connect(cancel_, &QAbstractButton::clicked, this, [this, requestFrame] {
    ++st_.btnOfferCancel.clicks;
    requestFrame();
  });
  hide();
}

void TemplateOfferDialog::sync() {
  const TemplateOffer& o = st_.templateOffer;
  body_->setText(QStringLiteral("将「%1」复制到模板文件夹，作为模板「%2」使用。")
                     .arg(qs(baseName(o.path)), qs(o.id)));
  notice_->setText(QStringLiteral("模板文件夹中已有同名模板「%1」，继续将替换它。").arg(qs(o.id)));
  notice_->setVisible(o.exists);
  error_->setText(qs(o.error));
  error_->setVisible(!o.error.empty());
  add_->setText(o.adding ? QStringLiteral("正在添加…")
                         : o.exists ? QStringLiteral("替换并添加") : QStringLiteral("添加为模板"));
  add_->setEnabled(!o.adding);
  cancel_->setEnabled(!o.adding);
  if (QWidget* parent = parentWidget()) setGeometry(parent->rect());
  place();
  const bool opening = !isVisible();
  show();
  raise();
  if (opening) add_->setFocus(Qt::OtherFocusReason);
}

void TemplateOfferDialog::place() {
  const int w = overlayDialogWidth(width(), kOfferWidth);
  box_->layout()->activate();
  const int h = std::min(box_->layout()->totalHeightForWidth(w), std::max(0, height() - 32));
  box_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void TemplateOfferDialog::resizeEvent(QResizeEvent*) { place(); }

void TemplateOfferDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintDimmedDialog(p, rect(), box_->geometry());
}

// The backdrop takes the clicks: the question is answered with one of its buttons.
void TemplateOfferDialog::mousePressEvent(QMouseEvent* e) { e->accept(); }

void TemplateOfferDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    ++st_.btnOfferCancel.clicks;
  } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    ++(cancel_->hasFocus() ? st_.btnOfferCancel : st_.btnOfferAdd).clicks;
  } else {
    QWidget::keyPressEvent(e);
    return;
  }
  requestFrame_();
}

void layoutDrop(AppState& st, DropHighlight& highlight, TemplateOfferDialog& offer) {
  while (st.btnOfferAdd.clicked()) st.acceptTemplateOffer();
  while (st.btnOfferCancel.clicked()) st.cancelTemplateOffer();
  if (st.templateOffer.open) {
    offer.sync();
  } else {
    offer.hide();
  }
  if (st.dropHover) {
    if (QWidget* parent = highlight.parentWidget()) highlight.setGeometry(parent->rect());
    highlight.setText(qs(st.dropHoverText));
    highlight.show();
    highlight.raise();
  } else {
    highlight.hide();
  }
}

}  // namespace kestrin
