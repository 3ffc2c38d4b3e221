#include "app/ui/ui_promo.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "app/platform/browser.h"
#include "app/state/model.h"
#include "app/ui/colors.h"
#include "app/ui/widgets.h"
#include "backend/base/textutil.h"

namespace kestrin {

namespace {

constexpr QRgb kAdsHover = rgba(0x9ED3FFFF);      // company name and tags under the pointer
constexpr QRgb kAdsPillHover = rgba(0xA72F22FF);  // pill under the pointer
constexpr QRgb kWhite = rgba(0xFFFFFFFF);
constexpr int kPadV = 8, kPadH = 12, kColumnGap = 14;
constexpr int kTagHeight = 18, kTagGapH = 4, kTagGapV = 3;
constexpr int kPillHeight = 26;

std::string trimmed(const std::string& s) { return std::string(trimSpace(s)); }

// AdsLabel is a wrapped line of the bar; a clickable one turns light blue under the pointer.
class AdsLabel : public QLabel {
 public:
  AdsLabel(const QString& text, int sp, int weight, QRgb color, bool clickable, QWidget* parent)
      : QLabel(text, parent), color_(color), clickable_(clickable) {
    setFont(uiFont(sp, weight));
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setLabelColor(this, color);
    if (clickable) setCursor(Qt::PointingHandCursor);
  }
  std::function<void()> onClick;

  // setMaxLines shows at most n wrapped lines, the last one cut with "…"; 0 shows them all.
  void setMaxLines(int n) {
    if (n == maxLines_) return;
    maxLines_ = n;
    update();
  }
  int heightForWidth(int w) const override {
    const int full = QLabel::heightForWidth(w);
    return maxLines_ > 0 ? std::min(full, maxLines_ * lineHeight(font())) : full;
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (maxLines_ <= 0 || QLabel::heightForWidth(width()) <= height()) {
      QLabel::paintEvent(e);
      return;
    }
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    const QFontMetrics fm(font());
    const int lh = lineHeight(font());
    QTextLayout layout(text(), font());
    layout.beginLayout();
    int y = 0;
    for (int i = 0; i < maxLines_; ++i) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width());
      const int start = line.textStart();
      const QString rest = text().mid(start);
      const QString shown = i + 1 < maxLines_ ? text().mid(start, line.textLength())
                                              : fm.elidedText(rest, Qt::ElideRight, width());
      p.drawText(QRect(0, y, width(), lh), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                 shown);
      y += lh;
    }
    layout.endLayout();
  }
  void enterEvent(QEnterEvent*) override {
    if (clickable_) setLabelColor(this, kAdsHover);
  }
  void leaveEvent(QEvent*) override { setLabelColor(this, color_); }
  void mousePressEvent(QMouseEvent* e) override {
    if (clickable_) e->accept();
    else QLabel::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (clickable_ && rect().contains(e->position().toPoint()) && onClick) onClick();
    else QLabel::mouseReleaseEvent(e);
  }

 private:
  QRgb color_;
  bool clickable_;
  int maxLines_ = 0;
};

// AdsHoverButton is the base of the pill and the tags: a hover button with their font and
// cursor that never takes the focus.
class AdsHoverButton : public HoverButton {
 public:
  explicit AdsHoverButton(const QString& text, QWidget* parent) : HoverButton(parent) {
    setText(text);
    setFont(uiFont(11, QFont::Normal));
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
  }
};

class AdsPill : public AdsHoverButton {
 public:
  using AdsHoverButton::AdsHoverButton;
  int captionWidth() const { return QFontMetrics(font()).horizontalAdvance(text()) + 2 * 12; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(hovered_ ? kAdsPillHover : colorAdsPill));
    const double r = height() / 2.0;
    p.drawRoundedRect(QRectF(rect()), r, r);
    p.setPen(qcolor(kWhite));
    QRect inner = rect().adjusted(12, 0, -12, 0);
    p.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetrics(font()).elidedText(text(), Qt::ElideRight, inner.width()));
  }
};

// AdsTag is a product's capsule: a 1 px outline on the bar's colour with the name centred.
class AdsTag : public AdsHoverButton {
 public:
  AdsTag(const QString& text, bool clickable, QWidget* parent)
      : AdsHoverButton(text, parent), clickable_(clickable) {
    if (!clickable) setCursor(Qt::ArrowCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hot = hovered_ && clickable_;
    const QRgb line = hot ? kAdsHover : colorAdsText;
    const QRgb textColor = hot ? kAdsHover : colorAdsTag;
    const double r = height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(line));
    p.drawRoundedRect(QRectF(rect()), r, r);
    const double ri = r < 2 ? 0 : r - 1;
    p.setBrush(qcolor(colorAdsBg));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), ri, ri);
    p.setPen(qcolor(textColor));
    const AdsTagText fit = adsTagText(text(), width());
    p.setFont(uiFont(fit.sp, QFont::Normal));
    p.drawText(rect().adjusted(fit.padding, 1, -fit.padding, -1),
               Qt::AlignCenter | Qt::TextSingleLine, fit.text);
  }

 private:
  bool clickable_;
};

void clickAt(std::vector<Clickable>& list, size_t i) {
  if (i < list.size()) ++list[i].clicks;
}

}  // namespace

std::vector<AdsLine> adsCompanyLines(const std::string& company) {
  std::vector<AdsLine> out;
  if (trimmed(company).empty()) return out;
  size_t start = 0;
  bool first = true;
  while (start <= company.size()) {
    size_t end = company.find('\n', start);
    if (end == std::string::npos) end = company.size();
    std::string line = trimmed(company.substr(start, end - start));
    if (!line.empty()) out.push_back({line, first});
    first = false;
    start = end + 1;
  }
  return out;
}

std::array<int, 3> adsColumnWidths(int rowWidth) {
  const int rest = std::max(0, rowWidth - 2 * kColumnGap);
  return {rest * 14 / 36, rest * 10 / 36, rest * 12 / 36};
}

int adsTagWidth(int columnWidth, int room) {
  const int col = columnWidth > 0 ? columnWidth : 400;
  const int w = std::max(60, (col - 4 * kTagGapH) / 5);
  // In a narrow window five 60 px tags would run out of the bar: they shrink instead.
  if (room > 0) return std::max(1, std::min(w, (room - 4 * kTagGapH) / 5));
  return w;
}

std::vector<QRect> adsProductSlots(int columnWidth, int count, int room) {
  std::vector<QRect> out;
  const int w = adsTagWidth(columnWidth, room);
  for (int i = 0; i < count; ++i) {
    const int row = i / 5, col = i % 5;
    out.emplace_back(col * (w + kTagGapH), row * (kTagHeight + kTagGapV), w, kTagHeight);
  }
  return out;
}

AdsTagText adsTagText(const QString& name, int width) {
  constexpr int kPadding = 8, kMinPadding = 3, kSp = 11, kMinSp = 9;
  AdsTagText out;
  for (int sp = kSp; sp >= kMinSp; --sp) {
    const int textW = QFontMetrics(uiFont(sp, QFont::Normal)).horizontalAdvance(name);
    const int padding = std::min(kPadding, (width - textW) / 2);
    if (padding >= kMinPadding) {
      out.sp = sp;
      out.padding = padding;
      out.text = name;
      return out;
    }
  }
  out.sp = kMinSp;
  out.padding = kMinPadding;
  out.text = QFontMetrics(uiFont(kMinSp, QFont::Normal))
                 .elidedText(name, Qt::ElideRight, std::max(0, width - 2 * kMinPadding));
  return out;
}

void processAdClicks(AppState& st) {
  const auto& products = st.ads.Products;
  if (st.productClicks.size() != products.size()) st.productClicks.assign(products.size(), {});
  auto take = [](Clickable& c) {
    const bool clicked = c.clicks > 0;
    c.clicks = 0;
    return clicked;
  };
  for (size_t i = 0; i < products.size() && i < st.productClicks.size(); ++i) {
    if (!take(st.productClicks[i])) continue;
    std::string url = trimmed(products[i].URL);
    if (!url.empty()) openBrowserURL(url);
  }
  if (take(st.pillSparkClick)) {
    std::string url = trimmed(st.ads.SparkLink);
    if (!url.empty()) openBrowserURL(url);
  }
  if (take(st.companyLinkClick)) {
    std::string url = trimmed(st.ads.CompanyLink);
    if (!url.empty()) openBrowserURL(url);
  }
}

AdsBar::AdsBar(AppState& st, std::function<void()> requestFrame, QWidget* parent)
    : QWidget(parent), st_(st) {
  setFixedHeight(kAdsBarHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const AdsPublic& ads = st.ads;

  aboutHeading_ = label(QStringLiteral("关于我们"), 10, QFont::Normal, colorAdsMuted, this);
  const bool linked = !trimmed(ads.CompanyLink).empty();
  for (const AdsLine& line : adsCompanyLines(ads.Company)) {
    const QString text = QString::fromStdString(line.text);
    AdsLabel* l = line.isName
                      ? new AdsLabel(text, 11, QFont::Bold, kWhite, linked, this)
                      : new AdsLabel(text, 11, QFont::Normal, colorAdsText, false, this);
    if (line.isName) {
      nameWidget_ = l;
      if (linked) l->onClick = [this, requestFrame] {
        ++st_.companyLinkClick.clicks;
        requestFrame();
      };
    }
    companyLines_.push_back(l);
  }

  if (!ads.PlatformTitle.empty()) {
    QLabel* t = label(QString::fromStdString(ads.PlatformTitle), 10, QFont::Normal,
                      colorAdsMuted, this);
    t->setWordWrap(false);
    t->setAlignment(Qt::AlignCenter);
    platformTitle_ = t;
  }
  if (!ads.SparkTitle.empty()) {
    auto* pill = new AdsPill(QString::fromStdString(ads.SparkTitle), this);
    connect(pill, &QAbstractButton::clicked, this, [this, requestFrame] {
      ++st_.pillSparkClick.clicks;
      requestFrame();
    });
    pill_ = pill;
  }

  productsHeading_ = label(QStringLiteral("澜栖产品"), 10, QFont::Normal, colorAdsMuted, this);
  for (size_t i = 0; i < ads.Products.size(); ++i) {
    const bool clickable = i < st.productClicks.size();
    auto* tag = new AdsTag(QString::fromStdString(ads.Products[i].Name), clickable, this);
    connect(tag, &QAbstractButton::clicked, this, [this, i, requestFrame] {
      clickAt(st_.productClicks, i);
      requestFrame();
    });
    tags_.push_back(tag);
  }
}

QSize AdsBar::sizeHint() const { return {800, kAdsBarHeight}; }

void AdsBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), qcolor(colorAdsBg));
}

void AdsBar::resizeEvent(QResizeEvent*) { place(); }

void AdsBar::place() {
  const int innerH = kAdsBarHeight - 2 * kPadV;
  const int rowW = width() - 2 * kPadH;
  const auto cols = adsColumnWidths(rowW);
  const int aboutX = kPadH;
  const int middleX = aboutX + cols[0] + kColumnGap;
  const int productsX = middleX + cols[1] + kColumnGap;

  // Heights of the three columns, to centre them in the row. The presentation gets no more
  // than the bar's height: in a narrow window its text wraps into many lines, and the last
  // one that fits is cut with "…" instead of running out of the bar.
  const int headingH = lineHeight(aboutHeading_->font());
  int aboutH = headingH + 2;
  for (QWidget* w : companyLines_) {
    auto* l = static_cast<AdsLabel*>(w);
    l->setMaxLines(0);
    const int room = kAdsBarHeight - aboutH;
    const int lh = lineHeight(l->font());
    if (l->heightForWidth(cols[0]) > room) l->setMaxLines(std::max(0, room / lh));
    const bool fits = room >= lh;
    l->setVisible(fits);
    if (fits) aboutH += l->heightForWidth(cols[0]);
  }

  const int titleH = platformTitle_ ? lineHeight(platformTitle_->font()) : 0;
  int middleH = titleH + 2 + (pill_ ? kPillHeight : 0);

  const auto tagSlots = adsProductSlots(cols[2], static_cast<int>(tags_.size()),
                                        std::max(1, width() - kPadH - productsX));
  const int gridH = tagSlots.empty() ? 0 : tagSlots.back().bottom() + 1;
  const int productsH = headingH + 2 + gridH;

  const int rowH = std::max({aboutH, middleH, productsH});
  // Three entries (the row, a 2 dp gap, an empty one) share the free height evenly around
  // them, so the row begins a sixth of it below the top.
  // Content taller than the inner area (a long company text) is centred in the bar instead,
  // so that it loses as little as possible at either edge.
  const int free = innerH - rowH - 2;
  const int rowY = free > 0 ? kPadV + free / 6 : std::max(0, (kAdsBarHeight - rowH) / 2);

  int y = rowY + (rowH - aboutH) / 2;
  aboutHeading_->setGeometry(aboutX, y, cols[0], headingH);
  y += headingH + 2;
  for (QWidget* l : companyLines_) {
    if (l->isHidden()) continue;
    const int h = l->heightForWidth(cols[0]);
    l->setGeometry(aboutX, y, cols[0], h);
    y += h;
  }

  y = rowY + (rowH - middleH) / 2;
  if (platformTitle_) platformTitle_->setGeometry(middleX, y, cols[1], titleH);
  y += titleH + 2;
  if (pill_) {
    auto* pill = static_cast<AdsPill*>(pill_);
    int w = pill->captionWidth();
    if (cols[1] > 0) w = std::min(w, cols[1]);
    pill->setGeometry(middleX + (cols[1] - w) / 2, y, w, kPillHeight);
  }

  y = rowY + (rowH - productsH) / 2;
  productsHeading_->setGeometry(productsX, y, cols[2], headingH);
  y += headingH + 2;
  for (size_t i = 0; i < tags_.size(); ++i) tags_[i]->setGeometry(tagSlots[i].translated(productsX, y));
}

AdsStrip::AdsStrip(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kAdsStripHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AdsStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), qcolor(colorAdsBg));
}

}  // namespace kestrin
