// layout_check.h — the self-check of a template's geometry: paper, text block, lines and
// characters, page numbers and the closing block, each measured on the office engine's PDF
// and compared with the standard layout of official documents.
#pragma once
#include <string>
#include <vector>

#include "backend/base/error.h"
#include "backend/templates/fields.h"

namespace kestrin {

// CheckFigure is one measured figure beside what it should be.
struct CheckFigure {
  std::string name;      // "纸张", "版心尺寸", …
  std::string measured;  // "210.0 × 297.0 mm"
  std::string expected;  // "A4 210 × 297 mm"
  bool applies = true;   // false when the template has nothing to measure (no closing block)
  bool ok = false;
};

// CheckLayout lays out the catalogue template with this ID and measures it. The text block
// (position, size, lines a page, characters a line) is measured on the template's sample
// layout, whose body fills whole pages; the page numbers, the closing block and blank pages on
// a layout of given, where every field left empty takes its sample value, with the closing
// block placed at the foot automatically. Figures: 纸张 (A4, ± 1 mm), 版心尺寸 (156 × 225 mm,
// ± 1 mm), 版心位置 (28 mm from the left, 37 mm from the top, ± 1 mm), 每页行数 (22), 每行字数
// (28), 页码 (on every page, its dash 7 ± 1 mm below the text block, one character in from the
// outer edge: right on odd pages, left on even ones), 版记 (its last line on the last line of
// the last page, ± 1 mm, and its bottom rule on the text block's lower edge, ± 1 mm), 空白页
// (none), 发文机关标志 (the red mark's top edge 35 mm below the text block's top edge, in a
// letter 30 mm below the page's, its middle on the text block's, ± 1 mm), 红色分隔线 (as wide
// as the text block and flush with it, 4 mm below the document number, ± 1 mm), 分级标题字体
// (「一、」 lines in a sans face, 「（一）」 lines in a Kai face, 「1.」 and 「（1）」 in
// neither; a body without headings of its own is preceded by one of each level) and 成文日期
// (written as standardDateText writes it). The last four do not apply to a template without
// the mark, the separator, headings or the field. It fails only when the template cannot be
// laid out or measured.
Error CheckLayout(const std::string& templateID, const FieldValues& given,
                  std::vector<CheckFigure>& out);

}  // namespace kestrin
