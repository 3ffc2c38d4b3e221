// pdf_layout.h — where the office engine put the text: the lines of a laid-out document,
// read from its PDF with poppler's text boxes, and the horizontal rules drawn on a page.
#pragma once
#include <string>
#include <vector>

#include "backend/base/error.h"

namespace kestrin {

// kPointsPerMM converts millimetres into PDF points (1/72 inch).
inline constexpr double kPointsPerMM = 72 / 25.4;

// TextRow is one line of text on one page: the words whose boxes share a line, left to right.
// Coordinates are points from the page's top-left corner.
struct TextRow {
  int page = 0;            // 1 for the first page
  double left = 0, right = 0;
  double top = 0, foot = 0;  // the text boxes' top and bottom
  double fontSize = 0;       // the largest font size of the row's words
  std::string text;          // the words in order, a space where the PDF has a gap
  std::string font;          // the font of the row's first Chinese character (of its first
                             // character when it has none), without the subset tag
                             // ("NotoSansCJKsc-Regular"); "" when the PDF does not say

  // middle is the vertical middle of the row's characters, the place the engine centres on
  // its line: poppler's boxes reach 0.95 em above the baseline and 0.35 em below it, and the
  // em box of a Chinese character runs from 0.88 em above the baseline to 0.12 em below.
  double middle() const { return foot - 0.73 * fontSize; }
};

// PageSize is a page's width and height in points.
struct PageSize {
  double width = 0, height = 0;
};

// PDFLayout is a laid-out document: its pages and every row of text, page by page, top to
// bottom.
struct PDFLayout {
  std::vector<PageSize> pages;
  std::vector<TextRow> rows;
};

// kMaxLayoutPages and kMaxLayoutWords bound what readPDFLayout reads.
inline constexpr int kMaxLayoutPages = 500;
inline constexpr size_t kMaxLayoutWords = 400000;

// readPDFLayout reads the pages and text rows of the PDF held in pdf. Rotated and vertical
// text is left out. It fails with "排版结果（PDF）无法读取" for bytes that are no PDF, and
// with a message naming the bound for a document of more than kMaxLayoutPages pages or
// kMaxLayoutWords words.
Error readPDFLayout(const std::string& pdf, PDFLayout& out);

// horizontalRules returns the vertical positions (points from the top, ascending) of the
// black horizontal lines on page (1 for the first) that are at least minWidth points long:
// the separator lines of a closing block, not red lines and not text.
Error horizontalRules(const std::string& pdf, int page, double minWidth, std::vector<double>& out);

// RedRule is a red horizontal line: its middle and its ends, in points.
struct RedRule {
  double y = 0, left = 0, right = 0;
};

// RedPrint is what a page shows in red: its horizontal lines at least minWidth points long,
// top to bottom, and the extent of the red above the first of them (the issuing authority's
// mark of a red-header document); markFound is false when there is no red there.
struct RedPrint {
  std::vector<RedRule> rules;
  bool markFound = false;
  double markTop = 0, markBottom = 0, markLeft = 0, markRight = 0;
};

// redPrint reads the red of page (1 for the first) of the PDF held in pdf.
Error redPrint(const std::string& pdf, int page, double minWidth, RedPrint& out);

}  // namespace kestrin
