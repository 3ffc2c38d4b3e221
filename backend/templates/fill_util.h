// fill_util.h — the paragraph rules of the fill engine (body, attachments, contact line,
// blank lines) and the helpers they share. Every rule takes one XML part and returns the new
// part; bytes outside the paragraphs it replaces or drops are copied unchanged.
#pragma once
#include <re2/re2.h>

#include <string>
#include <string_view>
#include <vector>

#include "backend/templates/fields.h"

namespace kestrin {

// Span is the byte range [start, end) of one element in a part.
struct Span {
  size_t start = 0;
  size_t end = 0;
};

// paragraphSpans returns the ranges of the paragraphs ("<w:p …>…</w:p>") of part, left to
// right and without overlap. Paragraph properties and pictures do not count as paragraphs.
std::vector<Span> paragraphSpans(std::string_view part);

// paragraphPropsPattern and runPropsPattern match a <w:pPr> and a <w:rPr> element on one line.
const RE2& paragraphPropsPattern();
const RE2& runPropsPattern();

// extractTag returns the first match of pattern in xml, or an empty text.
std::string_view extractTag(std::string_view xml, const RE2& pattern);

// extractParaText returns the texts of a paragraph's text elements joined and trimmed, as
// they are stored (entity references undecoded).
std::string extractParaText(std::string_view para);

// escapeXML returns s with & < > " ' written as entity references, so it can stand in text
// and in attribute values. Characters that XML cannot carry at all (control characters other
// than tab, line feed and carriage return) are dropped and broken UTF-8 becomes U+FFFD, so a
// value pasted with a form feed cannot make the document unreadable.
std::string escapeXML(std::string_view s);

// expandMultiLine replaces the first paragraph whose text holds "{{name}}" by one paragraph
// per line of value, with that paragraph's properties; prefix goes before the value's first
// line. Later paragraphs holding the token are dropped; empty lines give no paragraph.
std::string expandMultiLine(std::string_view part, std::string_view name, std::string_view value,
                            std::string_view prefix);

// expandIndexedAttachment fills the numbered attachment slots ({{附件::N}}) with the lines of
// value in document order, "附件：" before the line in slot 0. Slots left over are dropped;
// lines left over follow the last slot with its properties.
std::string expandIndexedAttachment(std::string_view part, std::string_view value);

// removeIndexedAttachmentSlots drops every paragraph that holds a numbered attachment slot.
std::string removeIndexedAttachmentSlots(std::string_view part);

// removeTokenParagraphs drops every paragraph whose text holds "{{name}}".
std::string removeTokenParagraphs(std::string_view part, std::string_view name);

// removeContactLine drops the contact-line paragraph: the one whose text holds "联系人：",
// "{{联系人}}" and "{{联系电话}}".
std::string removeContactLine(std::string_view part);

// expandBlankLines replaces each paragraph whose text holds "{{空行}}" by n empty paragraphs
// with its paragraph properties; n of 0 or less drops it.
std::string expandBlankLines(std::string_view part, int n);

// cleanEmptyContactParts removes from a paragraph text the contact parts whose value is empty
// ("联系人：{{联系人}}，", "，联系电话：{{联系电话}}" and their variants). Brackets left with
// nothing inside give an empty text.
std::string cleanEmptyContactParts(std::string_view text, const FieldValues& values);

// isBlank reports whether the map's value for name is missing or only white space.
bool isBlank(const FieldValues& values, const std::string& name);

}  // namespace kestrin
