/*
 * Finds the numbered heading a body line opens with and gives first- and second-level headings
 * their East Asian face. headingOf walks the line with Cursor and picks a level from the opening
 * bracket, the kind of numeral and the mark after it. headingFace maps that level to a face name.
 * appendBodyLine uses both, passing the heading run's properties through withEastAsiaFace, which
 * edits the w:rFonts tag as plain text with the help of rFontsTag and findAttr.
 */
#include "backend/templates/heading_faces.h"

#include "backend/base/textutil.h"
#include "backend/templates/fill_util.h"

namespace kestrin {

namespace {

bool chineseNumeral(char32_t r) {
  switch (r) {
    case U'〇': case U'零': case U'一': case U'二': case U'三': case U'四': case U'五':
    case U'六': case U'七': case U'八': case U'九': case U'十': case U'百':
      return true;
    default:
      return false;
  }
}

bool digit(char32_t r) { return (r >= U'0' && r <= U'9') || (r >= U'０' && r <= U'９'); }

// The longest number a heading carries: 「九十九」, or three digits.
constexpr size_t kMaxNumberRunes = 4;

// Cursor walks a line rune by rune.
struct Cursor {
  std::string_view s;
  size_t at = 0;
  char32_t peek(size_t* len = nullptr) const {
    if (at >= s.size()) return 0;
    char32_t r;
    size_t n = decodeRune(s, at, r);
    if (len) *len = n;
    return r;
  }
  bool take(char32_t want) {
    size_t n = 0;
    if (at >= s.size() || peek(&n) != want) return false;
    at += n;
    return true;
  }
  // number takes runes of one kind; it returns how many it took (0 when too many).
  size_t number(bool (*kind)(char32_t)) {
    size_t taken = 0, n = 0;
    while (at < s.size() && kind(peek(&n))) at += n, ++taken;
    // On too many runes the cursor has still moved past all of them, so callers must reset it or
    // treat the line as no heading; 「一百二十三、」 has five numeral runes and gives 0.
    return taken <= kMaxNumberRunes ? taken : 0;
  }
};

}  // namespace

HeadingSpan headingOf(std::string_view line) {
  Cursor c{line};
  // Leading white space is skipped but still counted in the returned length, so it goes into the
  // heading run.
  for (size_t n = 0; c.at < line.size() && isSpaceRune(c.peek(&n));) c.at += n;
  HeadingLevel level = HeadingLevel::none;
  if (c.take(U'（') || c.take(U'(')) {
    size_t start = c.at;
    if (c.number(chineseNumeral) > 0) {
      level = HeadingLevel::two;
    } else {
      // number may have moved the cursor even when it returned 0, so the digit attempt starts
      // again just after the bracket.
      c.at = start;
      if (c.number(digit) > 0) level = HeadingLevel::four;
    }
    // Either closing bracket is accepted after either opening one, so 「(一）」 is level two.
    if (level != HeadingLevel::none && !c.take(U'）') && !c.take(U')')) level = HeadingLevel::none;
  } else if (c.number(chineseNumeral) > 0) {
    // In 「一是」 the numeral is taken but 是 is not 「、」, so the line stays no heading.
    if (c.take(U'、')) level = HeadingLevel::one;
  } else if (c.number(digit) > 0) {
    // 「1.5」 is a number, not a heading.
    if ((c.take(U'.') || c.take(U'．')) && !digit(c.peek())) level = HeadingLevel::three;
  }
  if (level == HeadingLevel::none) return {};
  // The length is in bytes and ends after the first 「。」 anywhere in the line: 「一、总则。其余」 gives the
  // heading 「一、总则。」.
  size_t stop = line.find("。");
  return {level, stop == std::string_view::npos ? line.size() : stop + std::string_view("。").size()};
}

std::string_view headingFace(HeadingLevel level) {
  switch (level) {
    case HeadingLevel::one: return "黑体";
    case HeadingLevel::two: return "楷体";
    default: return "";
  }
}

namespace {

// attrValue finds the attribute name="…" in the start tag tag; it returns the span of the
// whole attribute (leading space included) or npos.
size_t findAttr(std::string_view tag, std::string_view name, size_t& end) {
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    if (at == 0 || (tag[at - 1] != ' ' && tag[at - 1] != '\t' && tag[at - 1] != '\n' &&
                    tag[at - 1] != '\r'))
      continue;
    size_t eq = at + name.size();
    while (eq < tag.size() && (tag[eq] == ' ' || tag[eq] == '\t')) ++eq;
    // Requiring '=' after the name rejects a longer attribute that shares the prefix, such as
    // w:eastAsiaTheme when looking for w:eastAsia.
    if (eq >= tag.size() || tag[eq] != '=') continue;
    size_t q = eq + 1;
    while (q < tag.size() && (tag[q] == ' ' || tag[q] == '\t')) ++q;
    if (q >= tag.size() || (tag[q] != '"' && tag[q] != '\'')) continue;
    size_t close = tag.find(tag[q], q + 1);
    if (close == std::string_view::npos) return std::string_view::npos;
    end = close + 1;
    // The span starts one byte early, so erasing [result, end) also removes the white space before
    // the attribute; end is one past the closing quote.
    return at - 1;
  }
  return std::string_view::npos;
}

// rFontsTag returns the position and length of the <w:rFonts …> start (or empty) tag in rPr.
bool rFontsTag(std::string_view rPr, size_t& at, size_t& len) {
  for (at = rPr.find("<w:rFonts"); at != std::string_view::npos; at = rPr.find("<w:rFonts", at + 1)) {
    // 9 is the length of "<w:rFonts"; the following character must end the name, so an element
    // whose name only begins with w:rFonts is skipped.
    char next = at + 9 < rPr.size() ? rPr[at + 9] : '\0';
    if (next != ' ' && next != '/' && next != '>' && next != '\t' && next != '\n' && next != '\r')
      continue;
    size_t close = rPr.find('>', at);
    if (close == std::string_view::npos) return false;
    len = close + 1 - at;
    return true;
  }
  return false;
}

}  // namespace

std::string withEastAsiaFace(std::string_view rPr, std::string_view face) {
  const std::string faceAttr = " w:eastAsia=\"" + escapeXML(face) + "\"";
  if (rPr.empty()) return "<w:rPr><w:rFonts" + faceAttr + " w:hint=\"eastAsia\"/></w:rPr>";
  size_t at, len;
  if (!rFontsTag(rPr, at, len)) {
    // w:rFonts comes first among the run properties, after a character style only.
    size_t insert = rPr.find('>') + 1;
    if (size_t style = rPr.find("<w:rStyle"); style != std::string_view::npos) {
      size_t close = rPr.find('>', style);
      if (close != std::string_view::npos) insert = close + 1;
    }
    std::string out(rPr.substr(0, insert));
    out += "<w:rFonts" + faceAttr + " w:hint=\"eastAsia\"/>";
    out.append(rPr.substr(insert));
    return out;
  }
  std::string tag(rPr.substr(at, len));
  size_t end;
  // Both East Asian attributes are removed before the new one is inserted right after the element
  // name, so the tag keeps exactly one w:eastAsia.
  if (size_t a = findAttr(tag, "w:eastAsiaTheme", end); a != std::string::npos) tag.erase(a, end - a);
  if (size_t a = findAttr(tag, "w:eastAsia", end); a != std::string::npos) tag.erase(a, end - a);
  size_t name = 9;  // after "<w:rFonts"
  tag.insert(name, faceAttr);
  if (findAttr(tag, "w:hint", end) == std::string::npos)
    tag.insert(name + faceAttr.size(), " w:hint=\"eastAsia\"");
  std::string out(rPr.substr(0, at));
  out += tag;
  out.append(rPr.substr(at + len));
  return out;
}

void appendBodyLine(std::string& out, std::string_view pPr, std::string_view rPr,
                    std::string_view text, bool headingFaces) {
  // With headingFaces off the level is none and the face empty, so only the single-run branch
  // below runs.
  HeadingSpan h = headingFaces ? headingOf(text) : HeadingSpan{};
  std::string_view face = headingFace(h.level);
  out += "<w:p>";
  out += pPr;
  if (!face.empty()) {
    out += "<w:r>";
    out += withEastAsiaFace(rPr, face);
    out += "<w:t xml:space=\"preserve\">";
    out += escapeXML(text.substr(0, h.length));
    out += "</w:t></w:r>";
    text.remove_prefix(h.length);
  }
  // When the heading covers the whole line, as in 「（一）工作目标。」, no second, empty run is written.
  if (face.empty() || !text.empty()) {
    out += "<w:r>";
    out += rPr;
    out += "<w:t xml:space=\"preserve\">";
    out += escapeXML(text);
    out += "</w:t></w:r>";
  }
  out += "</w:p>";
}

}  // namespace kestrin
