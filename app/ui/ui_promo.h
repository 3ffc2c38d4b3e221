// ui_promo.h — the promotion bar at the foot of the window: the maker's presentation, a
// call-to-action pill and a grid of product tags, each able to open a web page.
#pragma once
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace kestrin {

struct AppState;

inline constexpr int kAdsBarHeight = 76;
inline constexpr int kAdsStripHeight = 10;  // drawn in the bar's place when it is off

// AdsLine is one line of the company presentation; the name line is drawn bold and white.
struct AdsLine {
  std::string text;
  bool isName = false;
};

// adsCompanyLines splits the company text into its trimmed, non-empty lines. Only a first line
// that is not blank is the company's name.
std::vector<AdsLine> adsCompanyLines(const std::string& company);

// adsColumnWidths shares the width of the row of columns (after its two 14 dp gaps) among the
// about, middle and products columns in the ratio 14 : 10 : 12.
std::array<int, 3> adsColumnWidths(int rowWidth);

// adsTagWidth is the width of one product tag in a column of this width: five tags and four
// 4 dp gaps to a row, never narrower than 60 pixels, except that with room > 0 (the width from
// the column's left edge to the bar's right padding) a row never reaches past the room.
int adsTagWidth(int columnWidth, int room = 0);

// adsProductSlots returns the rectangles of count product tags in a column of this width,
// relative to the grid's top left corner: rows of five, 18 dp high, 3 dp apart; room as for
// adsTagWidth.
std::vector<QRect> adsProductSlots(int columnWidth, int count, int room = 0);

// AdsTagText is how a product name is set in a tag: its text size in sp, the padding at either
// side and the text shown.
struct AdsTagText {
  int sp = 11;
  int padding = 8;
  QString text;
};

// adsTagText fits name into a tag this wide: 11 sp with 8 dp at the sides when it fits; else
// the padding shrinks down to 3 dp, then the text down to 9 sp; only when even that is too
// wide is the name cut with "…".
AdsTagText adsTagText(const QString& name, int width);

// processAdClicks opens the address behind every clicked tag, the pill and the company name
// (at most one click per element per frame); blank addresses open nothing. It keeps one
// click record per product.
void processAdClicks(AppState& st);

// AdsBar is the dark 76 dp bar; its widgets report clicks into the state's click records.
class AdsBar : public QWidget {
 public:
  AdsBar(AppState& st, std::function<void()> requestFrame, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // companyNameWidget is the name line, or null when there is none.
  QWidget* companyNameWidget() const { return nameWidget_; }
  QWidget* pillWidget() const { return pill_; }
  const std::vector<QWidget*>& tagWidgets() const { return tags_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void place();

  AppState& st_;
  QWidget* aboutHeading_;
  std::vector<QWidget*> companyLines_;
  QWidget* nameWidget_ = nullptr;
  QWidget* platformTitle_ = nullptr;
  QWidget* pill_ = nullptr;
  QWidget* productsHeading_;
  std::vector<QWidget*> tags_;
};

// AdsStrip is the plain 10 dp strip shown when the bar is off.
class AdsStrip : public QWidget {
 public:
  explicit AdsStrip(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace kestrin
