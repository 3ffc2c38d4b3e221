// auto_layout.h — a filled template laid out by the office engine, with the blank lines (空行)
// that bring the closing block (版记) to the foot of the last page computed from the layout,
// and the warnings of the final layout.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "backend/base/error.h"
#include "backend/office/layout_rules.h"
#include "backend/templates/fields.h"

namespace kestrin {

// BlankHint is what a layout with computed blank lines leaves for the next layout of the same
// document: the number, and where the text above the closing block ended.
struct BlankHint {
  int blankLines = -1;     // -1: no hint
  int abovePage = 0;       // the page of the text block's row just above the closing block
  double aboveMiddle = 0;  // that row's middle (TextRow::middle)
  int blockLines = 0;      // the closing block's rows
};

// LayoutOptions says how LayOutDocument fills and places.
struct LayoutOptions {
  bool preview = false;         // the fill engine's preview mode: empty fields stay visible
  bool autoBlankLines = false;  // compute 空行 so that the closing block sits at the foot
  bool warnings = true;         // read the final layout back for its warnings
  // blankHint, from the previous layout of the same document, is tried first: after a small
  // change that layout is most often already the final one. The result is always the one
  // counting from 0 gives; a hint that does not hold costs one layout.
  BlankHint blankHint{};
};

// LaidOutDocument is the final layout of a document.
struct LaidOutDocument {
  std::string pdf;                      // the PDF of the final layout
  int blankLines = -1;                  // the 空行 chosen automatically; -1 when none was
  std::vector<LayoutWarning> warnings;  // the faults of the final layout, in a fixed order
  std::string autoBlankSkipped;  // "版记自动落底未执行: …" when the 空行 could not be computed
  int layouts = 0;                      // office-engine runs this call made
  std::chrono::milliseconds took{0};    // the whole layout: engine runs and reading back
  BlankHint nextBlankHint;  // for the next layout of this document; none without blankLines
  std::string docx;  // in preview mode: the filled document of the last layout, kept so that a
                     // failed preview can be examined
};

// autoBlankLinesApply reports whether a template with these fields can have its blank lines
// computed: it has 空行 and a closing block (抄送 or 印发日期).
bool autoBlankLinesApply(const std::vector<std::string>& fields);

// LayOutDocument applies the field defaults to values, fills the catalogue template with this
// ID in memory (LayoutTemplatePDF) and has the office engine lay it out.
// With autoBlankLines, for a template where autoBlankLinesApply holds, it lays the document
// out with 空行 = 0, reads from the PDF how many lines are left below the closing block on
// its page, and lays it out again with that many blank lines (once more if the engine left
// lines free after all), so that the block's last line sits on the last line of the page; a
// block that does not fit below the signature thereby moves to the foot of the next page.
// In preview mode a failure of the engine reads "渲染失败: …" (after 120 s a run
// "渲染超时(2m0s)，…") as the preview's own messages do.
// values then holds the 空行 chosen. The PDF returned is always the final layout.
// Where the blank lines cannot be computed (the text block of an unusual page cannot be
// measured, the layout is too long to read back) or would do harm (a page left without text,
// a block that fits nowhere), the document is laid out with 空行 as given (0 without it) and
// autoBlankSkipped says why: the placing never makes the layout fail.
// The warnings need the text block of the template, measured once per template file and
// process on a sample layout (templatePageFrame); a template without a closing block needs
// none. Without warnings and automatic blank lines the document is laid out once and nothing
// is read back. Errors: "未找到模板: ID", "填充失败: …", "导出 PDF 失败: …" (the engine's
// message follows, "导出超时(2m0s)，…" after 120 s a run).
Error LayOutDocument(const std::string& templateID, FieldValues& values, const LayoutOptions& opts,
                     LaidOutDocument& out);

// templatePageFrame measures the text block of the catalogue template with this ID on a
// layout of sampleFieldValues; the result is kept for the process, per template file (path,
// size and time of change), so that the engine lays the sample out once.
Error templatePageFrame(const std::string& templateID, PageFrame& frame);

// sampleBody is a body of thirty paragraphs of Chinese text, each filling two full lines of a
// standard text block, that runs a document on to a third page.
const std::string& sampleBody();

// sampleFieldValues gives every field a value for a sample layout: sampleBody as 正文, 0 as
// 空行, no attachments, plausible texts for the others.
FieldValues sampleFieldValues(const std::vector<std::string>& fields);

}  // namespace kestrin
