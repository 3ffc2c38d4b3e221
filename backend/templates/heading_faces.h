// heading_faces.h — the faces of the numbered headings of an official document's body: a line
// that opens with 「一、」 is set in 黑体, one that opens with 「（一）」 in 楷体; 「1.」 and
// 「（1）」 stay in the body face. Only the East Asian face of the heading's run changes, so
// size, spacing and the line grid stay the template's.
#pragma once
#include <string>
#include <string_view>

namespace kestrin {

// HeadingLevel is the level of a body line by the number it opens with; none for any other line.
enum class HeadingLevel { none, one, two, three, four };

// HeadingSpan is what headingOf finds at the start of a line: the level and the bytes of the
// line that the heading takes, up to and including its first 「。」, the whole line without one.
struct HeadingSpan {
  HeadingLevel level = HeadingLevel::none;
  size_t length = 0;
};

// headingOf reads the number a body line opens with (white space before it allowed):
// 「一、」…「九十九、」, 「（一）」 with full- or half-width brackets, 「1.」 or 「1．」 and
// 「（1）」, digits ASCII or full-width. 「一是」 and 「1.5」 are no heading.
HeadingSpan headingOf(std::string_view line);

// headingFace is the East Asian face a heading of that level is set in: "黑体", "楷体", or ""
// for the levels that keep the body face.
std::string_view headingFace(HeadingLevel level);

// withEastAsiaFace returns the run properties rPr (a whole <w:rPr> element, or "" for none)
// with the East Asian face set to face: the w:eastAsia attribute of w:rFonts replaced or
// added, a theme face for East Asian text dropped (it would win over the name), and
// w:hint="eastAsia" added where the element has no hint, so that punctuation shared with
// Western text takes the face too. Every other property stays as it was.
std::string withEastAsiaFace(std::string_view rPr, std::string_view face);

// appendBodyLine writes one generated paragraph for a line of a multi-line field: the
// paragraph properties pPr, one run with rPr and the escaped text. With headingFaces, a line
// that opens with a first- or second-level heading gets two runs: the heading in its level's
// face, the rest of the line (if any) as before. Without, or for any other line, the
// paragraph is exactly the one-run paragraph.
void appendBodyLine(std::string& out, std::string_view pPr, std::string_view rPr,
                    std::string_view text, bool headingFaces);

}  // namespace kestrin
