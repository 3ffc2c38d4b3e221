#include "app/ui/ui_preview.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/actions/preview_scale.h"
#include "app/platform/platform_text.h"
#include "app/state/model.h"
#include "app/ui/colors.h"
#include "app/ui/widgets.h"

namespace kestrin {

namespace {

constexpr int kBodyPadV = 12, kBodyPadH = 16;
constexpr int kLabelFontSp = 11;
constexpr int kLabelAbove = 2, kLabelBelow = 4;
constexpr int kLabelAllowance = 19;  // the label's share of a page in the height estimate

QWidget* inset(QWidget* child, int margin, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* l = new QHBoxLayout(holder);
  l->setContentsMargins(margin, margin, margin, margin);
  l->addWidget(child);
  return holder;
}

// PanelHeader is the white 40 dp band behind the toolbar.
class PanelHeader : public QWidget {
 public:
  explicit PanelHeader(QWidget* parent) : QWidget(parent) { setFixedHeight(40); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), qcolor(colorCard));
  }
};

}  // namespace

float clampZoom(float zoom) { return std::clamp(zoom, kZoomMin, kZoomMax); }

PageGeometry previewPageGeometry(int pageW, int pageH, int elementW, float zoom, int& offsetX) {
  PageGeometry g;
  const float w = static_cast<float>(pageW), h = static_cast<float>(pageH);
  if (w <= 0 || h <= 0) return g;
  float d = static_cast<float>(elementW);
  if (d <= 0) d = 400;
  const float e = zoom * d;
  if (e > d) {
    int x = offsetX;
    const int limit = -static_cast<int>(e - d);
    if (x > 0) x = 0;
    if (x < limit) x = limit;
    offsetX = x;
    g.x = x;
  } else {
    g.x = static_cast<int>(0.5f * (d - e));
  }
  g.empty = false;
  g.tw = static_cast<int>(e);
  g.th = static_cast<int>(e / w * h);
  return g;
}

int previewHeightEstimate(const std::vector<QImage>& pages, int width, float zoom) {
  int sum = 0;
  for (const QImage& page : pages) {
    if (page.width() <= 0 || page.height() <= 0) continue;
    const float shown = static_cast<float>(width) * zoom / static_cast<float>(page.width()) *
                        static_cast<float>(page.height());
    sum += kLabelAllowance + static_cast<int>(shown) + 2;
  }
  return sum;
}

int previewTopSpacer(int estimate, int height) {
  if (estimate >= height) return 0;
  const int half = (height - estimate) / 2;
  return half >= 1 ? half : 0;
}

QString zoomText(float zoom) { return QStringLiteral("%1%").arg(std::lround(zoom * 100.0f)); }

void previewCustomEvents(AppState& st, const std::vector<PreviewPointerEvent>& events) {
  for (const PreviewPointerEvent& e : events) {
    switch (e.kind) {
      case PreviewPointerEvent::Press:
        if (e.mouse && e.primary) {
          st.previewPanning = true;
          st.previewLastX = e.x;
        }
        break;
      case PreviewPointerEvent::Drag:
        if (st.previewPanning) {
          st.previewOffsetX += static_cast<int>(e.x - st.previewLastX);
          st.previewLastX = e.x;
        }
        break;
      case PreviewPointerEvent::Release:
      case PreviewPointerEvent::Cancel:
        st.previewPanning = false;
        break;
      case PreviewPointerEvent::Scroll:
        if (e.ctrl && e.scrollY != 0) {
          st.previewZoom = e.scrollY > 0 ? st.previewZoom * kZoomStep : st.previewZoom / kZoomStep;
          st.previewZoom = clampZoom(st.previewZoom);
          st.invalidateScaled();
        }
        break;
    }
  }
}

// --- Panel ---

PreviewPanel::PreviewPanel(AppState& st, std::function<void()> requestFrame, QWidget* parent)
    : QWidget(parent), st_(st) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 17, 14, 14);
  col->setSpacing(0);

  auto* header = new PanelHeader(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(0);
  QLabel* title = label(QStringLiteral("预览"), 15, QFont::Bold, colorTextSub, header);
  title->setWordWrap(false);
  row->addWidget(title, 0, Qt::AlignVCenter);
  row->addSpacing(6);
  status_ = label(QString(), 12, QFont::Normal, colorTextSub, header);
  status_->setWordWrap(false);
  status_->setObjectName("previewStatus");
  row->addWidget(status_, 0, Qt::AlignVCenter);
  openFile_ = new LinkButton(QStringLiteral("打开"), header);
  openFolder_ = new LinkButton(QStringLiteral("打开所在文件夹"), header);
  row->addSpacing(6);
  row->addWidget(openFile_, 0, Qt::AlignVCenter);
  row->addSpacing(8);
  row->addWidget(openFolder_, 0, Qt::AlignVCenter);
  openFile_->hide();
  openFolder_->hide();
  QObject::connect(openFile_, &QAbstractButton::clicked, this, [this, requestFrame] {
    ++st_.linkOpenFile.clicks;
    requestFrame();
  });
  QObject::connect(openFolder_, &QAbstractButton::clicked, this, [this, requestFrame] {
    ++st_.linkOpenFolder.clicks;
    requestFrame();
  });
  row->addSpacing(10);
  count_ = label(QString(), 12, QFont::Normal, colorTextMuted, header);
  count_->setWordWrap(false);
  row->addWidget(count_, 0, Qt::AlignVCenter);
  row->addSpacing(8);
  zoom_ = label(QString(), 12, QFont::Normal, colorTextMuted, header);
  zoom_->setWordWrap(false);
  zoom_->setToolTip(QStringLiteral("按住 Ctrl 滚动滚轮缩放，Ctrl+0 恢复 100%"));
  row->addWidget(zoom_, 0, Qt::AlignVCenter);
  // However narrow the window, the notices keep their distance from the texts before them.
  row->addSpacing(12);
  warn_ = new ElidedLabel(QString(), 12, QFont::Normal, colorWarn, header);
  warn_->setObjectName("layoutWarnings");
  row->addWidget(warn_, 1, Qt::AlignVCenter);
  font_ = new ElidedLabel(QStringLiteral("缺少「方正小标宋简体」字体，请安装后重新预览"), 12,
                          QFont::Normal, colorErr, header);
  font_->setAlignment(Qt::AlignCenter);
  row->addWidget(font_, 1, Qt::AlignVCenter);
  export_ = primaryButton(QStringLiteral("导出 Word"));
  pdf_ = primaryButton(QStringLiteral("导出 PDF"));
  ofd_ = primaryButton(QStringLiteral("导出 OFD"));
  ofd_->setToolTip(QStringLiteral("导出为 OFD 版式文件，版面与 PDF 相同"));
  row->addWidget(inset(export_, 2, header), 0, Qt::AlignVCenter);
  row->addWidget(inset(pdf_, 2, header), 0, Qt::AlignVCenter);
  row->addWidget(inset(ofd_, 2, header), 0, Qt::AlignVCenter);
  QObject::connect(export_, &QAbstractButton::clicked, this, [this, requestFrame] {
    ++st_.btnExport.clicks;
    requestFrame();
  });
  QObject::connect(pdf_, &QAbstractButton::clicked, this, [this, requestFrame] {
    ++st_.btnPDF.clicks;
    requestFrame();
  });
  QObject::connect(ofd_, &QAbstractButton::clicked, this, [this, requestFrame] {
    ++st_.btnOFD.clicks;
    requestFrame();
  });
  col->addWidget(header);

  body_ = new PreviewBody(st, requestFrame, this);
  col->addWidget(body_, 1);
  qApp->installEventFilter(this);
}

bool PreviewPanel::eventFilter(QObject* obj, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(e);
  if (key->key() != Qt::Key_0 || !(key->modifiers() & Qt::ControlModifier)) return false;
  auto* target = qobject_cast<QWidget*>(obj);
  // The AI settings dialog lies over the window: the keys typed into it are its own.
  if (!target || target->window() != window() || st_.showAI) return false;
  body_->resetZoom();
  return true;
}

void PreviewPanel::sync() {
  if (st_.previewStatus.empty()) {
    status_->hide();
  } else {
    setStatus(status_, QStringLiteral("（%1）").arg(QString::fromStdString(st_.previewStatus)),
              st_.previewKind);
    status_->show();
  }
  openFile_->setVisible(!st_.exportedPath.empty());
  openFolder_->setVisible(!st_.exportedPath.empty());
  if (st_.previewPages.empty()) {
    count_->hide();
    zoom_->hide();
  } else {
    count_->setText(QStringLiteral("共 %1 页").arg(st_.previewPages.size()));
    count_->show();
    zoom_->setText(zoomText(st_.previewZoom));
    zoom_->show();
  }
  // The filler keeps its place when the notice is off, so the buttons stay at the right.
  // Every face of the template that is not installed is named with its stand-in; a stand-in
  // that is missing too is an error, since the preview then shows some other face.
  bool noticeIsError = false;
  const QString notice =
      QString::fromStdString(substituteNotice(st_.fontSubstitutes, noticeIsError));
  if (!notice.isEmpty()) setLabelColor(font_, noticeIsError ? colorErr : colorWarn);
  // The layout's warnings: each stays as long as the last preview shows its cause.
  QStringList warnings;
  for (const std::string& w : st_.layoutWarnings) warnings << QString::fromStdString(w);
  const QString warning = warnings.join(QStringLiteral("；"));
  warn_->setFullText(warning);
  warn_->setToolTip(warning);
  warn_->setVisible(!warning.isEmpty());
  font_->setFullText(notice);
  // Warnings alone get the whole width; the empty notice stays as the filler otherwise.
  font_->setVisible(!notice.isEmpty() || warning.isEmpty());
  // A narrow window cuts the notice short; the whole sentence stays at hand.
  font_->setToolTip(notice);
  body_->sync();
}

// --- Page list ---

PreviewBody::PreviewBody(AppState& st, std::function<void()> requestFrame, QWidget* parent)
    : QWidget(parent), st_(st), requestFrame_(std::move(requestFrame)) {
  empty_ = label(QString(), 11, QFont::Normal, colorTextMuted, this);
  empty_->setAlignment(Qt::AlignCenter);
  bar_ = new QScrollBar(Qt::Vertical, this);
  bar_->setStyleSheet(thinScrollBarStyle());
  bar_->setSingleStep(40);
  bar_->hide();
  QObject::connect(bar_, &QScrollBar::valueChanged, this, [this](int v) {
    st_.previewList.position = v;
    requestScaled();
    update();
  });
  labelHeight_ = lineHeight(uiFont(kLabelFontSp));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QRect PreviewBody::contentRect() const {
  return rect().adjusted(kBodyPadH, kBodyPadV, -kBodyPadH, -kBodyPadV);
}

void PreviewBody::resizeEvent(QResizeEvent*) {
  const QRect c = contentRect();
  // The indicator lives in the right inset, so showing it never narrows the pages.
  bar_->setGeometry(c.right() + 4, c.top(), 10, c.height());
  empty_->setGeometry(c);
  if (requestFrame_) requestFrame_();
}

void PreviewBody::sync() {
  const QRect c = contentRect();
  const int W = std::max(0, c.width()), H = std::max(0, c.height());
  if (st_.previewPages.empty()) {
    items_.clear();
    pending_.clear();
    st_.previewPanning = false;
    if (resetZoom_) {
      resetZoom_ = false;
      st_.previewZoom = 1.0f;
    }
    if (!st_.previewStatus.empty()) {
      empty_->setContentsMargins(0, 8, 0, 0);
      setStatus(empty_, QString::fromStdString(st_.previewStatus), st_.previewKind);
    } else {
      empty_->setContentsMargins(0, 8, 0, 8);
      empty_->setText(QString::fromUtf8(platform_text::kPreviewEmptyHint));
      setLabelColor(empty_, colorTextMuted);
    }
    empty_->show();
    bar_->hide();
    unsetCursor();
    update();
    return;
  }
  empty_->hide();

  // A zoom step keeps the point under the pointer where it is; Ctrl+0 keeps the centre.
  std::optional<QPointF> anchorPoint;
  for (const PreviewPointerEvent& e : pending_)
    if (e.kind == PreviewPointerEvent::Scroll && e.ctrl && e.scrollY != 0)
      anchorPoint = QPointF(e.x - c.left(), e.y - c.top());
  if (resetZoom_) anchorPoint = QPointF(W / 2.0, H / 2.0);
  const ZoomAnchor anchor = anchorPoint ? anchorAt(*anchorPoint) : ZoomAnchor();
  const float zoomBefore = st_.previewZoom;
  previewCustomEvents(st_, pending_);
  pending_.clear();
  if (resetZoom_) {
    resetZoom_ = false;
    if (st_.previewZoom != 1.0f) {
      st_.previewZoom = 1.0f;
      st_.invalidateScaled();
    }
  }

  layoutItems(W, H);
  if (anchor.valid && st_.previewZoom != zoomBefore) keepAnchor(anchor, W, H);
  st_.previewList.position = bar_->value();
  requestScaled();
  const bool pannable = st_.previewZoom > 1.0f;
  if (st_.previewPanning) setCursor(Qt::ClosedHandCursor);
  else if (pannable) setCursor(Qt::OpenHandCursor);
  else unsetCursor();
  update();
}

void PreviewBody::layoutItems(int W, int H) {
  const int estimate = previewHeightEstimate(st_.previewPages, W, st_.previewZoom);
  int y = previewTopSpacer(estimate, H);
  items_.assign(st_.previewPages.size(), {});
  for (size_t i = 0; i < st_.previewPages.size(); ++i) {
    const QImage& page = st_.previewPages[i];
    Item& it = items_[i];
    it.y = y;
    it.geo = previewPageGeometry(page.width(), page.height(), W, st_.previewZoom,
                                 st_.previewOffsetX);
    if (it.geo.empty) continue;
    it.height = it.geo.th + 2 + kLabelAbove + labelHeight_ + kLabelBelow;
    y += it.height;
  }
  const int range = std::max(0, y - H);
  bar_->setRange(0, range);
  bar_->setPageStep(std::max(1, H));
  bar_->setVisible(range > 0);
}

PreviewBody::ZoomAnchor PreviewBody::anchorAt(QPointF at) const {
  ZoomAnchor a;
  if (items_.size() != st_.previewPages.size()) return a;
  const double listY = at.y() + st_.previewList.position;
  // The page under the point, or the nearest one above or below it.
  const Item* found = nullptr;
  size_t index = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    const Item& it = items_[i];
    if (it.geo.empty) continue;
    if (!found || listY >= it.y) {
      found = &it;
      index = i;
    }
    if (listY < it.y + it.height) break;
  }
  if (!found || found->geo.tw <= 0 || found->geo.th <= 0) return a;
  a.valid = true;
  a.page = index;
  a.fx = static_cast<float>((at.x() - found->geo.x - 1) / found->geo.tw);
  a.fy = static_cast<float>((listY - found->y - 1) / found->geo.th);
  a.at = at;
  return a;
}

void PreviewBody::keepAnchor(const ZoomAnchor& a, int W, int H) {
  if (a.page >= items_.size() || items_[a.page].geo.empty) return;
  if (st_.previewZoom > 1.0f) {
    // The page is wider than the list: pan it so that the point keeps its column. Laying out
    // again clamps the pan to the page.
    const PageGeometry& g = items_[a.page].geo;
    st_.previewOffsetX = static_cast<int>(std::lround(a.at.x() - 1 - a.fx * g.tw));
    layoutItems(W, H);
  }
  const Item& it = items_[a.page];
  const long y = std::lround(it.y + 1 + a.fy * it.geo.th - a.at.y());
  bar_->setValue(static_cast<int>(std::clamp<long>(y, 0, bar_->maximum())));
}

int PreviewBody::scaleTarget() const {
  const int avail = static_cast<int>(std::lround(contentRect().width() * devicePixelRatioF()));
  return previewScaleTarget(std::max(0, avail), st_.previewZoom);
}

QRect PreviewBody::deviceViewport() const {
  const double dpr = devicePixelRatioF();
  const QRect c = contentRect();
  return {0, static_cast<int>(std::lround(st_.previewList.position * dpr)),
          static_cast<int>(std::lround(std::max(0, c.width()) * dpr)),
          static_cast<int>(std::lround(std::max(0, c.height()) * dpr))};
}

QRect PreviewBody::devicePageRect(size_t i, int target) const {
  if (i >= items_.size() || i >= st_.previewPages.size() || items_[i].geo.empty) return {};
  const double dpr = devicePixelRatioF();
  const Item& it = items_[i];
  return {QPoint(static_cast<int>(std::lround((it.geo.x + 1) * dpr)),
                 static_cast<int>(std::lround((it.y + 1) * dpr))),
          previewScaledSize(st_.previewPages[i], target)};
}

void PreviewBody::requestScaled() {
  if (st_.previewPages.empty() || items_.size() != st_.previewPages.size()) return;
  const double dpr = devicePixelRatioF();
  const int target = scaleTarget();
  std::vector<QRect> pages(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) pages[i] = devicePageRect(i, target);
  QSize screenSize;
  if (QScreen* s = screen()) screenSize = s->size() * dpr;
  const int avail = static_cast<int>(std::lround(std::max(0, contentRect().width()) * dpr));
  st_.ensureScaled(avail, previewScaleNeeds(pages, deviceViewport(), screenSize));
}

bool PreviewBody::scaledCopyReady(size_t i) const {
  const QRect page = devicePageRect(i, scaleTarget());
  if (page.isEmpty() || i >= st_.previewScaled.size()) return false;
  const QRect shown = deviceViewport().intersected(page).translated(-page.topLeft());
  const ScaledPage& copy = st_.previewScaled[i];
  return !shown.isEmpty() && !copy.image.isNull() && copy.size == page.size() &&
         copy.part.contains(shown);
}

void PreviewBody::resetZoom() {
  resetZoom_ = true;
  if (requestFrame_) requestFrame_();
}

QRect PreviewBody::pageRect(size_t i) const {
  if (i >= items_.size() || items_[i].geo.empty) return {};
  const QRect c = contentRect();
  const Item& it = items_[i];
  return {c.left() + it.geo.x + 1, c.top() + it.y - st_.previewList.position + 1, it.geo.tw,
          it.geo.th};
}

void PreviewBody::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), qcolor(colorPreviewBg));
  if (items_.empty()) return;
  const QRect c = contentRect();
  p.setClipRect(c);
  p.translate(c.left(), c.top() - st_.previewList.position);
  const int top = st_.previewList.position, bottom = top + c.height();
  const QFont labelFont = uiFont(kLabelFontSp);
  p.setFont(labelFont);
  const double dpr = devicePixelRatioF();
  const int target = scaleTarget();
  const QRect viewport = deviceViewport();
  const int count = static_cast<int>(items_.size());
  for (int i = 0; i < count; ++i) {
    const Item& it = items_[i];
    if (it.geo.empty || it.y + it.height < top || it.y > bottom) continue;
    const PageGeometry& g = it.geo;
    p.fillRect(QRect(g.x, it.y, g.tw + 2, g.th + 2), qcolor(colorInputBorder));
    p.fillRect(QRect(g.x + 1, it.y + 1, g.tw, g.th), Qt::white);
    const QRect page = devicePageRect(static_cast<size_t>(i), target);
    if (!viewport.intersected(page).isEmpty()) {
      const QPointF origin(g.x + 1, it.y + 1);
      p.save();
      p.setClipRect(QRect(g.x + 1, it.y + 1, g.tw, g.th), Qt::IntersectClip);
      if (scaledCopyReady(static_cast<size_t>(i))) {
        const ScaledPage& copy = st_.previewScaled[i];
        p.drawImage(QRectF(origin + QPointF(copy.part.topLeft()) / dpr,
                           QSizeF(copy.part.size()) / dpr),
                    copy.image);
      } else {
        // Until the copy for this view is ready the page is scaled as it is drawn; only what
        // is on screen costs anything.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(origin, QSizeF(page.size()) / dpr), st_.previewPages[i]);
      }
      p.restore();
    }
    p.setPen(qcolor(colorTextMuted));
    p.drawText(QRect(0, it.y + g.th + 2 + kLabelAbove, c.width(), labelHeight_), Qt::AlignCenter,
               QStringLiteral("%1 / %2").arg(i + 1).arg(count));
  }
}

void PreviewBody::queue(const PreviewPointerEvent& e) {
  pending_.push_back(e);
  if (requestFrame_) requestFrame_();
}

void PreviewBody::mousePressEvent(QMouseEvent* e) {
  if (items_.empty() || !contentRect().contains(e->position().toPoint())) {
    QWidget::mousePressEvent(e);
    return;
  }
  PreviewPointerEvent ev;
  ev.kind = PreviewPointerEvent::Press;
  ev.x = static_cast<float>(e->position().x());
  ev.mouse = e->pointingDevice() == nullptr ||
             e->pointingDevice()->type() == QInputDevice::DeviceType::Mouse;
  ev.primary = (e->buttons() & Qt::LeftButton) != 0;
  queue(ev);
  e->accept();
}

void PreviewBody::mouseMoveEvent(QMouseEvent* e) {
  PreviewPointerEvent ev;
  ev.kind = PreviewPointerEvent::Drag;
  ev.x = static_cast<float>(e->position().x());
  queue(ev);
}

void PreviewBody::mouseReleaseEvent(QMouseEvent*) {
  PreviewPointerEvent ev;
  ev.kind = PreviewPointerEvent::Release;
  queue(ev);
}

void PreviewBody::wheelEvent(QWheelEvent* e) {
  if (e->modifiers() & Qt::ControlModifier) {
    PreviewPointerEvent ev;
    ev.kind = PreviewPointerEvent::Scroll;
    ev.ctrl = true;
    ev.x = static_cast<float>(e->position().x());
    ev.y = static_cast<float>(e->position().y());
    // Qt counts a turn away from the user as positive; the list counts scrolling down.
    ev.scrollY = -static_cast<float>(e->angleDelta().y());
    if (ev.scrollY != 0) queue(ev);
    e->accept();
    return;
  }
  if (bar_->maximum() > 0) {
    QCoreApplication::sendEvent(bar_, e);
    return;
  }
  e->ignore();
}

bool PreviewBody::event(QEvent* e) {
  if (e->type() == QEvent::UngrabMouse || e->type() == QEvent::Hide) {
    if (st_.previewPanning) {
      PreviewPointerEvent ev;
      ev.kind = PreviewPointerEvent::Cancel;
      queue(ev);
    }
  }
  return QWidget::event(e);
}

}  // namespace kestrin
