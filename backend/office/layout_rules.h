// layout_rules.h — what a clerk checks on a laid-out official document, measured on the rows
// of its PDF: the text block and its line grid, the closing block (版记) at the foot of the last
// page, the page of the signature, the lines of the title, the page numbers.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/office/pdf_layout.h"

namespace kestrin {

// PageFrame is the text block as the engine lays it out, measured on a sample document whose
// body fills the first and the second page. Positions are points from the page's top edge.
struct PageFrame {
  double left = 0, right = 0;  // the text block's side edges
  double pitch = 0;            // the distance of two lines
  int rows = 0;                // lines on a full page
  int charsPerLine = 0;        // characters of a full line of body text; 0 when none was seen
  double firstRow = 0;         // middle of the first line of a full page after the first
  double lastRow[2] = {0, 0};  // middle of the last line: of the first page, of the later ones

  double top() const { return firstRow - pitch / 2; }
  double bottom() const { return top() + rows * pitch; }
  double lastRowOn(int page) const { return lastRow[page == 1 ? 0 : 1]; }
};

// measurePageFrame measures the text block on sample, the layout of a document whose body
// (the text body, line breaks between its paragraphs) runs from the first page over the whole
// second page onto a third. It fails with "样例正文未排满第二页" when there is no third page
// or too little body on the second, and with "正文行距不固定" when the lines of the second page
// do not follow one pitch.
Error measurePageFrame(const PDFLayout& sample, std::string_view body, PageFrame& out);

// pageNumberOf reads a page number written as "— 7 —" (dashes, digits, dashes); it returns
// -1 for any other text.
int pageNumberOf(const TextRow& row);

// inTextBlock reports whether the row lies inside the text block: not below its last line
// (where the page numbers are) and not a page number.
bool inTextBlock(const TextRow& row, const PageFrame& frame);

// ClosingBlock is where the closing block lies in a layout: the indices of its first and last
// row in PDFLayout::rows and the number of lines it takes.
struct ClosingBlock {
  bool found = false;
  size_t first = 0, last = 0;
  int lines = 0;
};

// findClosingBlock finds the closing block: its last row is the last one of the document that
// ends with "印发"; it begins at the highest row, going up over rows one line apart (across a
// page break too), that starts with 抄送, 抄报, 呈报, 报送 or 分送, or at the 印发 row itself.
ClosingBlock findClosingBlock(const PDFLayout& layout, const PageFrame& frame);

// rowAboveBlock is the index of the text block's row just above the closing block (on an
// earlier page, where the block begins a page); npos when there is none.
size_t rowAboveBlock(const PDFLayout& layout, const PageFrame& frame, const ClosingBlock& block);

// linesBelow is the number of lines that still fit on the row's page below it.
int linesBelow(const TextRow& row, const PageFrame& frame);

// closingBlockAtFoot reports whether the block lies whole on the last page with its last row
// on that page's last line and nothing of the text block after it.
bool closingBlockAtFoot(const PDFLayout& layout, const PageFrame& frame, const ClosingBlock& block);

// rowShowing returns the index of the last row before the row with index `before` whose text
// is exactly text (white space aside), or npos when there is none or text is empty.
size_t rowShowing(const PDFLayout& layout, std::string_view text, size_t before);

// linesOfTitle returns the number of consecutive rows that together show title (white space
// aside), starting at the first row that shows its beginning; 0 when the title is empty or
// not found.
int linesOfTitle(const PDFLayout& layout, std::string_view title);

// blankPages returns the pages (1 for the first) that show no text inside the text block.
std::vector<int> blankPages(const PDFLayout& layout, const PageFrame& frame);

// LayoutWarning is a fault of a layout that the window shows in the preview's tool bar.
enum class LayoutWarning {
  SignatureWithoutBody,   // the issuer/date block starts on a page without body text
  TitleOverThreeLines,    // the title takes more than three lines
  ClosingBlockDoesNotFit  // the closing block cannot sit at the foot of the last page
};

// layoutWarningText is the warning as the user reads it.
std::string_view layoutWarningText(LayoutWarning w);

// ShownTexts are the texts of the fields the warnings look for, as the document shows them.
struct ShownTexts {
  std::string title;   // 标题
  std::string signer;  // 落款单位
  std::string date;    // 成文日期
};

// layoutWarnings lists the warnings of a layout, in the order of LayoutWarning. frame may be
// null when the text block could not be measured; the closing block is then not judged. With
// blockPlaced, the closing block was meant to sit at the foot, and not finding it there is a
// warning; otherwise only a block taller than a page is.
std::vector<LayoutWarning> layoutWarnings(const PDFLayout& layout, const PageFrame* frame,
                                          const ShownTexts& shown, bool blockPlaced);

}  // namespace kestrin
