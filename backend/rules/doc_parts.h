// doc_parts.h — the parts of an official document read from its layout alone: the red header,
// the document number, the title, the addressee, the body, the attachment note, the signature
// and date, the contact line, the closing block and labelled lines such as "时间：…".
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/rules/rule_text.h"

namespace kestrin {

// LabelledLine is a line "标签：值" (the value may go on over the lines after it).
struct LabelledLine {
  std::u32string label;  // without spaces
  std::u32string value;  // trimmed, its continuation lines joined
  size_t first = 0, last = 0;  // the lines it takes, both included
};

// DocumentParts is what readDocumentParts found. Texts are empty and line numbers npos for
// what the document does not have. Line numbers index lines.
struct DocumentParts {
  static constexpr size_t npos = size_t(-1);

  std::shared_ptr<const std::u32string> source;  // the text the lines point into
  std::vector<RuleLine> lines;
  std::u32string headerOrg;     // "某市人民政府" of "某市人民政府文件", or a first line naming one
  bool minutesMark = false;     // the header read "…会议纪要"
  std::u32string number;        // 文号
  std::u32string title;         // joined over its lines, stray spaces removed
  std::u32string addressee;     // without the closing colon
  size_t bodyBegin = 0, bodyEnd = 0;  // the body's lines: [bodyBegin, bodyEnd)
  size_t attachFirst = npos, attachLast = npos;  // the attachment note's lines
  std::vector<std::u32string> attachments;       // one attachment an entry, numbers kept
  std::u32string signature;     // 落款单位
  std::u32string date;          // 成文日期, as written
  size_t dateLine = npos;
  std::u32string contactName, contactPhone;
  size_t contactFirst = npos, contactLast = npos;
  std::u32string copyTo;        // 抄送
  std::u32string reportTo;      // 呈报
  std::u32string issuer, issueDate;  // the "…印发" line
  std::vector<LabelledLine> labels;  // labelled lines between the title and the closing block
  bool hardWrapped = false;     // lines were cut at the page width (a PDF's text)
  size_t fullWidth = 0;         // the width of a full line, in widthUnits
};

// readDocumentParts reads the parts of text (the plain text of a source document). The work
// is linear in the size of text; text without any structure gives every line as body.
DocumentParts readDocumentParts(std::string_view text);

// isFullLine reports a line of a hard-wrapped text that reaches the page width (less indent
// units), so that the line after it goes on with the same paragraph.
bool isFullLine(const DocumentParts& parts, const RuleLine& line, size_t indent = 0);

}  // namespace kestrin
