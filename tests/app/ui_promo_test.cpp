// The promotion bar: its column shares, the product grid, the company lines and the links its
// clicks open.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFontMetrics>
#include <QUrl>

#include "app/ui/ui_main.h"
#include "app/ui/ui_promo.h"
#include "app/ui/widgets.h"
#include "tests/app/ui_env.h"

namespace kestrin {

// PromoLinks stands in for the browser: Qt hands it the web links the bar opens.
class PromoLinks : public QObject {
  Q_OBJECT
 public:
  PromoLinks() {
    // Qt calls the slot named by this string for every http or https link that QDesktopServices
    // opens, so a link is recorded instead of reaching a browser. The name is only a string, so
    // renaming open breaks delivery without a compile error.
    for (const char* s : {"http", "https"}) QDesktopServices::setUrlHandler(s, this, "open");
  }
  ~PromoLinks() override {
    // The handlers are process-wide, so they are removed again; otherwise Qt would keep calling a
    // destroyed object in later tests.
    for (const char* s : {"http", "https"}) QDesktopServices::unsetUrlHandler(s);
  }
  // Links in the order they were opened, which is the order the tests compare against.
  QStringList links;
 public slots:
  void open(const QUrl& url) { links << url.toString(); }
};

namespace {

// Builds enabled promotion data whose company text has a name line and a description line, and
// which has products named 产品1…产品n with links ending in /p1…/pn.
AdsPublic sampleAds(int products) {
  AdsPublic a;
  a.Enabled = true;
  a.Company = "墨衡 · 公文排版助手\n按真实版式预览并导出 Word、PDF。";
  a.CompanyLink = "https://example.com/about";
  a.PlatformTitle = "公文写作常用参考";
  a.SparkTitle = "查阅政策文件";
  a.SparkLink = "https://example.com/spark";
  for (int i = 0; i < products; ++i)
    a.Products.push_back({"产品" + std::to_string(i + 1), "https://example.com/p" + std::to_string(i + 1)});
  return a;
}

// adsColumnWidths shares 1228 px, 28 less than the width it is given, in the ratio 14:10:12, and
// truncates each share: 477, 341 and 409 add up to 1227, so the sum may fall short but must not
// pass 1228. A width of 10 is below those 28 px, so every column comes out 0.
TEST(AdsLayout, ColumnsShareTheRowFourteenTenTwelve) {
  auto w = adsColumnWidths(1256);  // 1280 less the bar's 12 dp padding on both sides
  EXPECT_EQ(w[0], 1228 * 14 / 36);
  EXPECT_EQ(w[1], 1228 * 10 / 36);
  EXPECT_EQ(w[2], 1228 * 12 / 36);
  EXPECT_LE(w[0] + w[1] + w[2], 1228);
  auto narrow = adsColumnWidths(10);
  EXPECT_EQ(narrow[0] + narrow[1] + narrow[2], 0);
}

// A 420 px column gives tags of (420 - 16) / 5 = 80 px, five to a row, each starting 84 px (tag
// plus 4) after the one before it. Tag 5 opens a second row at y 21, which is the 18 px tag height
// plus 3. A width of 0 is treated as 400, giving 76.
TEST(AdsLayout, SevenProductsMakeTwoRowsFromTheLeft) {
  const int column = 420;
  const int tag = (420 - 16) / 5;
  EXPECT_EQ(adsTagWidth(column), tag);
  auto tagSlots = adsProductSlots(column, 7);
  ASSERT_EQ(tagSlots.size(), 7u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(tagSlots[i].top(), 0) << i;
    EXPECT_EQ(tagSlots[i].left(), i * (tag + 4)) << i;
    EXPECT_EQ(tagSlots[i].size(), QSize(tag, 18)) << i;
  }
  EXPECT_EQ(tagSlots[5].topLeft(), QPoint(0, 21));
  EXPECT_EQ(tagSlots[6].topLeft(), QPoint(tag + 4, 21));
  // Narrow columns keep tags at 60 px; no width at all counts as 400.
  EXPECT_EQ(adsTagWidth(100), 60);
  EXPECT_EQ(adsTagWidth(0), (400 - 16) / 5);
}

// Each case narrows the room and checks what gives way first: padding drops from 8 to 3–4, then
// the text shrinks from 11 sp to 10, and only at 9 sp is the name cut with an ellipsis. With a
// second argument, the room can override the 60 px floor: 117 px of room gives (117 - 16) / 5 =
// 20, while 1000 px leaves 80 and 60 unchanged.
TEST(AdsLayout, TagsShrinkBeforeTheNameIsCut) {
  const QString name = QStringLiteral("国家标准委");
  const int natural = QFontMetrics(uiFont(11)).horizontalAdvance(name);
  struct Case {
    const char* name;
    int width;
    bool whole;  // the name is shown whole
    int maxSp, minPadding, maxPadding;
  };
  const Case cases[] = {
      {"room to spare", natural + 40, true, 11, 8, 8},
      {"less padding", natural + 8, true, 11, 3, 4},
      {"smaller text", natural, true, 10, 3, 8},
      {"too narrow even at 9 sp", natural / 2, false, 9, 3, 3},
  };
  for (const auto& c : cases) {
    const AdsTagText t = adsTagText(name, c.width);
    EXPECT_EQ(t.text == name, c.whole) << c.name << ": " << t.text.toStdString();
    if (!c.whole) {
      EXPECT_TRUE(t.text.endsWith(QStringLiteral("…"))) << c.name;
    }
    EXPECT_LE(t.sp, c.maxSp) << c.name;
    EXPECT_GE(t.sp, 9) << c.name;
    EXPECT_GE(t.padding, c.minPadding) << c.name;
    EXPECT_LE(t.padding, c.maxPadding) << c.name;
    // Whatever the case, the measured text plus padding on both sides must fit the tag width.
    EXPECT_LE(QFontMetrics(uiFont(t.sp)).horizontalAdvance(t.text) + 2 * t.padding, c.width)
        << c.name;
  }
  // A row of tags never reaches past the room it has, even below 60 px a tag.
  EXPECT_EQ(adsTagWidth(116, 117), (117 - 16) / 5);
  EXPECT_EQ(adsTagWidth(420, 1000), (420 - 16) / 5);
  EXPECT_EQ(adsTagWidth(100, 1000), 60);
}

// Lines are trimmed and blank ones dropped, and only a non-blank first line becomes the name. When
// the first line is blank, nothing is a name, and text that is all whitespace yields no lines.
TEST(AdsLayout, CompanyLines) {
  auto lines = adsCompanyLines("  墨衡  \n\n 介绍一 \n介绍二\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "墨衡");
  EXPECT_TRUE(lines[0].isName);
  EXPECT_FALSE(lines[1].isName);
  EXPECT_EQ(lines[1].text, "介绍一");

  auto blankFirst = adsCompanyLines(" \n介绍一\n介绍二");
  ASSERT_EQ(blankFirst.size(), 2u);
  EXPECT_FALSE(blankFirst[0].isName);
  EXPECT_FALSE(blankFirst[1].isName);
  EXPECT_TRUE(adsCompanyLines(" \n \n").empty());
}

// Each build replaces the state's promotion data and makes a new bar at kAdsBarHeight. It then
// processes pending events so that layout has run before any geometry is checked.
struct PromoUi : ::testing::Test {
  test::DataFolder data;
  std::unique_ptr<AppState> st = NewAppState();
  std::unique_ptr<AdsBar> bar;
  void build(const AdsPublic& ads, int width = 1280) {
    st->ads = ads;
    // Keeps one click record per product, the same count that processAdClicks restores in
    // ProductClickRecordsFollowTheProductList.
    st->productClicks.assign(ads.Products.size(), {});
    bar = std::make_unique<AdsBar>(*st, [] {});
    bar->resize(width, kAdsBarHeight);
    bar->show();
    QCoreApplication::processEvents();
  }
};

// Clicks are only queued; processAdClicks opens them. Two clicks on tag 0 open p1 once, the blank
// URL of product 2 opens nothing, and the padded Spark link is opened trimmed. A second
// processAdClicks call opens nothing more, so queued clicks are used up.
TEST_F(PromoUi, ClicksOpenTrimmedLinksAndBlankOnesNothing) {
  AdsPublic ads = sampleAds(3);
  ads.Products[1].URL = "   ";
  ads.SparkLink = "  https://example.com/spark  ";
  build(ads);
  // Created after build, but before processAdClicks, which is when links are actually opened.
  PromoLinks links;
  ASSERT_EQ(bar->tagWidgets().size(), 3u);
  test::clickAt(bar->tagWidgets()[0]);
  test::clickAt(bar->tagWidgets()[0]);  // a double click in one frame opens the page once
  test::clickAt(bar->tagWidgets()[1]);
  test::clickAt(bar->pillWidget());
  ASSERT_NE(bar->companyNameWidget(), nullptr);
  test::clickAt(bar->companyNameWidget());
  processAdClicks(*st);
  EXPECT_EQ(links.links, QStringList({"https://example.com/p1", "https://example.com/spark",
                                      "https://example.com/about"}));
  processAdClicks(*st);
  EXPECT_EQ(links.links.size(), 3);
}

// A blank first line means there is no company name widget at all. A name whose link is only
// spaces is drawn, but clicking it neither opens a link nor counts a click.
TEST_F(PromoUi, BlankFirstLineMeansNoClickableName) {
  AdsPublic ads = sampleAds(0);
  ads.Company = "\n第一段介绍\n第二段介绍";
  build(ads);
  EXPECT_EQ(bar->companyNameWidget(), nullptr);
  // Without a link the name is drawn but cannot be clicked.
  ads.Company = "墨衡\n介绍";
  ads.CompanyLink = "  ";
  build(ads);
  ASSERT_NE(bar->companyNameWidget(), nullptr);
  PromoLinks links;
  test::clickAt(bar->companyNameWidget());
  processAdClicks(*st);
  EXPECT_TRUE(links.links.isEmpty());
  EXPECT_EQ(st->companyLinkClick.clicks, 0);
}

// Clearing the records and calling processAdClicks brings the count back to the seven products.
// The tags wrap five to a row, so tag 5 starts a second row under tag 0.
TEST_F(PromoUi, ProductClickRecordsFollowTheProductList) {
  build(sampleAds(7));
  st->productClicks.clear();
  processAdClicks(*st);
  EXPECT_EQ(st->productClicks.size(), 7u);
  // Seven tags in two rows inside the products column.
  const auto& tags = bar->tagWidgets();
  ASSERT_EQ(tags.size(), 7u);
  EXPECT_EQ(tags[5]->x(), tags[0]->x());
  EXPECT_GT(tags[5]->y(), tags[0]->y());
  EXPECT_EQ(tags[4]->y(), tags[0]->y());
  for (QWidget* t : tags) EXPECT_LE(t->geometry().bottom(), kAdsBarHeight) << "inside the bar";
}

// The 60-character caption has to fit the middle column, which is cols[1] = 341 px at a window
// width of 1280.
TEST_F(PromoUi, LongPillCaptionIsCutInsideTheColumn) {
  AdsPublic ads = sampleAds(2);
  ads.SparkTitle = std::string(60, 'W');
  build(ads);
  const auto cols = adsColumnWidths(1280 - 24);
  EXPECT_EQ(bar->pillWidget()->width(), cols[1]);
}

// NewAppState supplies the shipped promotion data. At every width, each visible child must lie
// inside the bar, and from 1024 px up no product name may be shortened.
TEST_F(PromoUi, TheShippedBarStaysInsideItselfAtAnyWidth) {
  const AdsPublic shipped = st->ads;
  ASSERT_GE(shipped.Products.size(), 5u);
  for (int width : {400, 600, 1024, 1280, 1920}) {
    build(shipped, width);
    for (QWidget* w : bar->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      EXPECT_TRUE(bar->rect().contains(w->geometry()))
          << width << ": " << w->metaObject()->className() << " at "
          << w->geometry().x() << "," << w->geometry().y() << " " << w->width() << "×"
          << w->height();
    }
    if (width < 1024) continue;
    // From 1024 up every product's name is shown whole.
    for (size_t i = 0; i < bar->tagWidgets().size(); ++i) {
      const QString name = QString::fromStdString(shipped.Products[i].Name);
      EXPECT_EQ(adsTagText(name, bar->tagWidgets()[i]->width()).text, name) << width;
    }
  }
}

// With promotion off, the bottom bar is a strip kAdsStripHeight high and not an AdsBar.
TEST(PromoBar, OffGivesTheTenDpStrip) {
  test::DataFolder data;
  auto st = NewAppState();
  st->ads.Enabled = false;
  MainWindow win;
  win.attach(*st);
  win.resize(1280, 880);
  win.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(win.screen()->bottomBar()->height(), kAdsStripHeight);
  EXPECT_EQ(dynamic_cast<AdsBar*>(win.screen()->bottomBar()), nullptr);
}

}  // namespace
}  // namespace kestrin

#include "ui_promo_test.moc"
