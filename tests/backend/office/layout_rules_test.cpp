// The rules read on a laid-out document: the text block measured on a sample, the closing
// block and the lines left below it, the signature's page, the title's lines, page numbers
// and the warnings. The layouts are rows placed on the standard line grid as the office
// engine places them (22 lines of 28.95 points below a top margin of 104.9 points).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/office/layout_rules.h"

namespace kestrin {
namespace {

constexpr double kTop = 104.9, kPitch = 28.95;

// Line is one row of a synthetic layout: its page, its line on the page's grid (1 for the
// first; 23 is where the page number goes) and its text.
struct Line {
  int page;
  int line;
  std::string text;
  double size = 16;
};

TextRow rowOf(const Line& l) {
  TextRow r;
  r.page = l.page;
  r.fontSize = l.size;
  // The engine centres the characters 1.2 points below the middle of the grid line.
  double middle = kTop + (l.line - 0.5) * kPitch + 1.2;
  if (l.line == 23) middle = 762.9;  // a page number, 7 mm below the text block
  r.foot = middle + 0.73 * l.size;
  r.top = r.foot - 1.3 * l.size;
  r.left = 79.5;
  r.right = 79.5 + 15.75 * 20;
  r.text = l.text;
  return r;
}

PDFLayout layoutOf(const std::vector<Line>& lines) {
  PDFLayout out;
  int pages = 0;
  for (const Line& l : lines) pages = std::max(pages, l.page);
  out.pages.assign(size_t(pages), PageSize{595.3, 841.9});
  for (const Line& l : lines) out.rows.push_back(rowOf(l));
  return out;
}

PageFrame standardFrame() {
  PageFrame f;
  f.left = 79.4;
  f.right = 521.6;
  f.pitch = kPitch;
  f.rows = 22;
  f.charsPerLine = 28;
  f.firstRow = rowOf({2, 1, ""}).middle();
  f.lastRow[0] = f.lastRow[1] = rowOf({2, 22, ""}).middle();
  return f;
}

TEST(PageFrame, MeasuredOnTheSecondPageOfTheSample) {
  const std::string full = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八";  // 28
  const std::string body = full + "\n" + full;
  std::vector<Line> lines = {{1, 11, "标题"}, {1, 23, "— 1 —"}};
  for (int k = 14; k <= 22; ++k) lines.push_back({1, k, full});
  for (int k = 1; k <= 22; ++k) lines.push_back({2, k, full});
  lines.push_back({2, 23, "— 2 —"});
  lines.push_back({3, 1, full});
  PDFLayout sample = layoutOf(lines);
  // An indented first line and a short last line on the second page are no full lines.
  ASSERT_EQ(sample.rows[11].page, 2);
  sample.rows[11].left += 32;
  sample.rows[12].right -= 100;
  sample.rows[12].text = "一二三";

  PageFrame f;
  ASSERT_FALSE(measurePageFrame(sample, body, f));
  EXPECT_EQ(f.rows, 22);
  EXPECT_NEAR(f.pitch, kPitch, 1e-9);
  EXPECT_EQ(f.charsPerLine, 28);
  EXPECT_NEAR(f.top(), kTop + 1.2, 1e-9);
  EXPECT_NEAR(f.bottom(), kTop + 22 * kPitch + 1.2, 1e-9);
  EXPECT_NEAR(f.lastRowOn(1), f.lastRowOn(2), 1e-9);
  EXPECT_NEAR(f.left, 79.5, 1e-9);

  // The first page's lines may sit off the later pages' grid; its last line is its own.
  for (TextRow& r : sample.rows)
    if (r.page == 1) r.foot -= 11, r.top -= 11;
  ASSERT_FALSE(measurePageFrame(sample, body, f));
  EXPECT_NEAR(f.lastRowOn(2) - f.lastRowOn(1), 11, 1e-9);
}

TEST(PageFrame, SampleThatCannotBeMeasured) {
  const std::string line = "正文正文正文";
  struct Case {
    const char* name;
    std::vector<Line> lines;
    const char* want;
  };
  std::vector<Line> twoPages, uneven;
  for (int k = 20; k <= 22; ++k) twoPages.push_back({1, k, line});
  for (int k = 1; k <= 22; ++k) twoPages.push_back({2, k, line});
  // The same with a third page, less one line of the second: the body is not on one pitch.
  for (const Line& l : twoPages)
    if (!(l.page == 2 && l.line == 12)) uneven.push_back(l);
  uneven.push_back({3, 1, line});
  const Case cases[] = {
      {"two pages only", twoPages, "样例正文未排满第二页"},
      {"gap on the second page", uneven, "正文行距不固定"},
      {"body not found", {{1, 22, "别的"}, {2, 1, "别的"}, {2, 2, "别的"}, {2, 3, "别的"}, {3, 1, "别的"}},
       "样例正文未排满第二页"},
  };
  for (const Case& c : cases) {
    PageFrame f;
    Error err = measurePageFrame(layoutOf(c.lines), line, f);
    EXPECT_EQ(err.message(), c.want) << c.name;
  }
}

TEST(PageNumbers, OnlyDashDigitsDash) {
  struct Case {
    const char* text;
    int want;
  };
  const Case cases[] = {{"— 1 —", 1}, {"—12—", 12}, {"- 3 -", 3}, {"－4－", 4}, {"1", -1},
                        {"— a —", -1}, {"— 1", -1}, {"第 1 页", -1}, {"——", -1}};
  for (const Case& c : cases) EXPECT_EQ(pageNumberOf(rowOf({1, 23, c.text})), c.want) << c.text;
}

// The closing block found in a layout, the number of lines left below it, and whether it sits
// at the foot: the figures the automatic blank lines are computed from.
TEST(ClosingBlock, FoundAndLinesBelowIt) {
  struct Case {
    const char* name;
    std::vector<Line> lines;
    int firstLine;  // line of the block's first row on its page; 0: no block
    int lines_;     // lines the block takes
    int below;      // lines left below it
    bool atFoot;
  };
  const Case cases[] = {
      {"already at the foot of the first page",
       {{1, 14, "正文"}, {1, 17, "某某市财政局"}, {1, 18, "2025年3月1日"}, {1, 21, "抄送：某某局"},
        {1, 22, "某某市财政局 2025年3月1日印发"}, {1, 23, "— 1 —"}},
       21, 2, 0, true},
      {"room left below",
       {{1, 14, "正文"}, {1, 17, "抄送：某某局"}, {1, 18, "某某市财政局 2025年3月1日印发"},
        {1, 23, "— 1 —"}},
       17, 2, 4, false},
      {"split over a page break",
       {{1, 20, "2025年3月1日"}, {1, 22, "抄送：某某局"}, {1, 23, "— 1 —"},
        {2, 1, "某某市财政局 2025年3月1日印发"}, {2, 23, "— 2 —"}},
       22, 2, 21, false},
      {"a long copy-to list over two lines, the contact line right above",
       {{2, 5, "（联系人：张三）"}, {2, 6, "抄送：某某局，某某局，某某局，某某局，某某局，"},
        {2, 7, "某某局，某某局"}, {2, 8, "某某市财政局 2025年3月1日印发"}},
       6, 3, 14, false},
      {"minutes: submitted-to, copy-to and the issue line",
       {{2, 3, "签字代表对本纪要内容认可。"}, {2, 5, "呈报：市政府"}, {2, 6, "抄送：某某局"},
        {2, 7, "某某市财政局 印发"}},
       5, 3, 15, false},
      {"a body line that ends in 印发 comes before the real block",
       {{1, 14, "现将有关事项印发"}, {1, 20, "抄送：某某局"}, {1, 21, "某某 印发"}}, 20, 2, 1, false},
      {"only the issue line", {{1, 10, "某某市财政局 印发"}}, 10, 1, 12, false},
      {"text after the block", {{1, 20, "抄送：某某局"}, {1, 21, "某某 印发"}, {1, 22, "呈报：市委"}},
       20, 2, 1, false},
      {"no issue line", {{1, 14, "正文"}, {1, 20, "抄送：某某局"}}, 0, 0, 0, false},
  };
  const PageFrame frame = standardFrame();
  for (const Case& c : cases) {
    PDFLayout layout = layoutOf(c.lines);
    ClosingBlock b = findClosingBlock(layout, frame);
    ASSERT_EQ(b.found, c.firstLine > 0) << c.name;
    if (!b.found) continue;
    EXPECT_EQ(b.lines, c.lines_) << c.name;
    const TextRow& first = layout.rows[b.first];
    EXPECT_NEAR(first.middle(), rowOf({first.page, c.firstLine, ""}).middle(), 1e-9) << c.name;
    EXPECT_EQ(linesBelow(layout.rows[b.last], frame), c.below) << c.name;
    EXPECT_EQ(closingBlockAtFoot(layout, frame, b), c.atFoot) << c.name;
  }
}

// The row above the block is the last one of the text block before it, on whatever page.
TEST(ClosingBlock, TheRowAboveIt) {
  struct Case {
    const char* name;
    std::vector<Line> lines;
    const char* want;  // the row's text; nullptr for none
  };
  const Case cases[] = {
      {"the date above the block",
       {{1, 17, "某某市财政局"}, {1, 18, "2025年3月1日"}, {1, 21, "抄送：某某局"},
        {1, 22, "某某市财政局 2025年3月1日印发"}, {1, 23, "— 1 —"}},
       "2025年3月1日"},
      {"on the page before, past its page number",
       {{1, 18, "2025年3月1日"}, {1, 23, "— 1 —"}, {2, 21, "抄送：某某局"},
        {2, 22, "某某市财政局 2025年3月1日印发"}},
       "2025年3月1日"},
      {"nothing above it", {{1, 10, "某某市财政局 印发"}}, nullptr},
      {"no block", {{1, 14, "正文"}, {1, 20, "抄送：某某局"}}, nullptr},
  };
  const PageFrame frame = standardFrame();
  for (const Case& c : cases) {
    PDFLayout layout = layoutOf(c.lines);
    const size_t at = rowAboveBlock(layout, frame, findClosingBlock(layout, frame));
    if (!c.want) {
      EXPECT_EQ(at, std::string::npos) << c.name;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << c.name;
    EXPECT_EQ(layout.rows[at].text, c.want) << c.name;
  }
}

TEST(Title, LinesCountedOnWhatThePageShows) {
  struct Case {
    const char* name;
    std::vector<Line> lines;
    const char* title;
    int want;
  };
  const Case cases[] = {
      {"one line", {{1, 8, "某某〔2025〕1号"}, {1, 11, "关于做好工作的通知"}}, "关于做好工作的通知", 1},
      {"spaces the engine added or dropped",
       {{1, 11, "关于 2025 年工作"}, {1, 12, "的通知"}}, "关于2025年工作的 通知", 2},
      {"four lines", {{1, 10, "甲"}, {1, 11, "关于一"}, {1, 12, "二三"}, {1, 13, "四五"}, {1, 14, "六"}},
       "关于一二三四五六", 4},
      {"a row that starts like the title but goes on differently",
       {{1, 9, "关于其他"}, {1, 11, "关于一二"}, {1, 12, "三"}}, "关于一二三", 2},
      {"not shown", {{1, 11, "别的标题"}}, "关于一二三", 0},
      {"empty title", {{1, 11, "关于"}}, "  ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(linesOfTitle(layoutOf(c.lines), c.title), c.want) << c.name;
}

TEST(BlankPages, PagesWithoutTextInTheTextBlock) {
  PDFLayout layout = layoutOf({{1, 5, "正文"}, {1, 23, "— 1 —"}, {2, 23, "— 2 —"}, {3, 1, "印发"}});
  layout.pages.resize(4);
  EXPECT_EQ(blankPages(layout, standardFrame()), (std::vector<int>{2, 4}));
}

// Each warning appears with its cause and is gone without it.
TEST(LayoutWarnings, AppearWithTheirCause) {
  const ShownTexts shown{"关于一二三四五六", "某某市财政局", "2025年3月1日"};
  std::vector<Line> tallBlock = {{1, 14, "正文"}, {1, 20, "某某市财政局"}, {1, 21, "2025年3月1日"}};
  for (int k = 1; k <= 22; ++k) tallBlock.push_back({2, k, k == 1 ? "抄送：甲" : "乙，丙"});
  tallBlock.push_back({3, 1, "丁"});
  tallBlock.push_back({3, 2, "某某市财政局 印发"});
  struct Case {
    const char* name;
    std::vector<Line> lines;
    bool placed;
    std::vector<LayoutWarning> want;
  };
  const Case cases[] = {
      {"all well",
       {{1, 11, "关于一二三"}, {1, 12, "四五六"}, {1, 14, "正文"}, {1, 16, "某某市财政局"},
        {1, 17, "2025年3月1日"}, {1, 21, "抄送：甲"}, {1, 22, "某某市财政局 印发"}},
       true, {}},
      {"signature alone at the top of a page",
       {{1, 11, "关于一二三四五六"}, {1, 22, "正文"}, {1, 23, "— 1 —"}, {2, 1, "某某市财政局"},
        {2, 2, "2025年3月1日"}},
       false, {LayoutWarning::SignatureWithoutBody}},
      {"the date alone when there is no signing organisation shown",
       {{1, 22, "正文"}, {2, 1, "2025年3月1日"}}, false, {LayoutWarning::SignatureWithoutBody}},
      {"signature under body text on its page",
       {{1, 22, "正文"}, {2, 1, "正文续"}, {2, 3, "某某市财政局"}}, false, {}},
      {"title over four lines",
       {{1, 10, "关于一"}, {1, 11, "二三"}, {1, 12, "四五"}, {1, 13, "六"}, {1, 15, "正文"}}, false,
       {LayoutWarning::TitleOverThreeLines}},
      {"block meant for the foot but not there",
       {{1, 14, "正文"}, {1, 16, "某某市财政局"}, {1, 19, "抄送：甲"}, {1, 20, "某某 印发"}}, true,
       {LayoutWarning::ClosingBlockDoesNotFit}},
      {"block placed by hand mid-page", {{1, 14, "正文"}, {1, 19, "抄送：甲"}, {1, 20, "某某 印发"}},
       false, {}},
      {"block taller than a page", tallBlock, false, {LayoutWarning::ClosingBlockDoesNotFit}},
  };
  const PageFrame frame = standardFrame();
  for (const Case& c : cases)
    EXPECT_EQ(layoutWarnings(layoutOf(c.lines), &frame, shown, c.placed), c.want) << c.name;

  // Without a measured text block the closing block is not judged.
  EXPECT_EQ(layoutWarnings(layoutOf(tallBlock), nullptr, shown, true), std::vector<LayoutWarning>{});
  EXPECT_EQ(layoutWarningText(LayoutWarning::SignatureWithoutBody), "落款与正文不在同一页");
  EXPECT_EQ(layoutWarningText(LayoutWarning::TitleOverThreeLines), "标题超过三行");
  EXPECT_EQ(layoutWarningText(LayoutWarning::ClosingBlockDoesNotFit), "版记无法排在末页");
}

}  // namespace
}  // namespace kestrin
