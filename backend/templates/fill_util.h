// fill_util.h — the paragraph rules of the fill engine (body, attachments, contact line,
// blank lines) and the helpers they share. Every rule takes one XML part and returns the new
// part; bytes outside the paragraphs it replaces or drops are copied unchanged.
#pragma once
#include <re2/re2.h>

#include <functional>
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

// ParagraphNode is one paragraph of a part ("<w:p …>…</w:p>", or an empty "<w:p/>") and the
// paragraphs nested in it, the paragraphs of its text boxes.
struct ParagraphNode {
  Span span;
  std::vector<ParagraphNode> nested;
};

// paragraphTree returns the paragraphs of part, left to right, each with the paragraphs nested
// in it. Each start tag is paired with its own end tag; a paragraph the part never closes is
// none, and paragraph properties and pictures do not count as paragraphs.
std::vector<ParagraphNode> paragraphTree(std::string_view part);

// nestedParagraphMark stands in a paragraph's XML, while a rule looks at it, for each
// paragraph nested in it; it is a character that well-formed XML cannot hold.
inline constexpr char nestedParagraphMark = '\x01';

// ParagraphRewrite appends to out what takes the place of one paragraph: the paragraph itself
// to keep it, nothing to drop it.
using ParagraphRewrite = std::function<void(std::string_view para, std::string& out)>;

// rewriteParagraphs copies part, handing each paragraph to rewrite in document order. A
// paragraph that holds others (text boxes) is handed over with nestedParagraphMark in place of
// each of them, so that its own runs are seen alone; the nested ones are rewritten as
// paragraphs of their own and put back at the marks that remain. Text outside the paragraphs
// is copied unchanged.
std::string rewriteParagraphs(std::string_view part, const ParagraphRewrite& rewrite);

// hasParagraphs reports whether part holds at least one paragraph.
bool hasParagraphs(std::string_view part);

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
// line. Later paragraphs holding the token are dropped; empty lines give no paragraph. With
// headingFaces, lines that open with a heading number take its level's face (appendBodyLine).
std::string expandMultiLine(std::string_view part, std::string_view name, std::string_view value,
                            std::string_view prefix, bool headingFaces = false);

// expandIndexedAttachment fills the numbered attachment slots ({{附件::N}}) with the lines of
// value in document order, "附件：" before the line in slot 0. Slots left over are dropped;
// lines left over follow the last slot with its properties. headingFaces as for
// expandMultiLine.
std::string expandIndexedAttachment(std::string_view part, std::string_view value,
                                    bool headingFaces = false);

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
