#include "backend/templates/fill_util.h"

#include <algorithm>

#include "backend/base/textutil.h"

namespace kestrin {

std::vector<Span> paragraphSpans(std::string_view part) {
  static const RE2 paragraph(R"((?s)<w:p\b.*?</w:p>)");
  std::vector<Span> spans;
  re2::StringPiece m;
  size_t pos = 0;
  while (pos < part.size() && paragraph.Match(part, pos, part.size(), RE2::UNANCHORED, &m, 1)) {
    size_t start = size_t(m.data() - part.data());
    spans.push_back({start, start + m.size()});
    pos = start + m.size();
  }
  return spans;
}

const RE2& paragraphPropsPattern() {
  static const RE2 re("<w:pPr>.*?</w:pPr>");
  return re;
}

const RE2& runPropsPattern() {
  static const RE2 re("<w:rPr>.*?</w:rPr>");
  return re;
}

std::string_view extractTag(std::string_view xml, const RE2& pattern) {
  re2::StringPiece m;
  if (!pattern.Match(xml, 0, xml.size(), RE2::UNANCHORED, &m, 1)) return {};
  return std::string_view(m.data(), m.size());
}

std::string extractParaText(std::string_view para) {
  static const RE2 text("<w:t[^>]*>([^<]*)</w:t>");
  std::string joined;
  re2::StringPiece m[2];
  size_t pos = 0;
  while (pos < para.size() && text.Match(para, pos, para.size(), RE2::UNANCHORED, m, 2)) {
    joined.append(m[1].data(), m[1].size());
    pos = size_t(m[0].data() - para.data()) + m[0].size();
  }
  return std::string(trimSpace(joined));
}

std::string escapeXML(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': case '\n': case '\r': out += char(c); break;
        default:
          if (c >= 0x20) out += char(c);
      }
      ++i;
      continue;
    }
    char32_t r;
    size_t n = decodeRune(s, i, r);
    if (r == 0xFFFD && n == 1) appendRune(out, 0xFFFD);
    else if (r != 0xFFFE && r != 0xFFFF) out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

bool isBlank(const FieldValues& values, const std::string& name) {
  auto it = values.find(name);
  return it == values.end() || trimSpace(it->second).empty();
}

namespace {

// rewriteParagraphs copies part, handing each paragraph to fn, which appends what takes its
// place (the paragraph itself to keep it, nothing to drop it). Text between paragraphs stays.
template <class Fn>
std::string rewriteParagraphs(std::string_view part, Fn&& fn) {
  std::vector<Span> spans = paragraphSpans(part);
  if (spans.empty()) return std::string(part);
  std::string out;
  out.reserve(part.size() + part.size() / 4);
  size_t last = 0;
  for (const Span& s : spans) {
    out.append(part.substr(last, s.start - last));
    fn(part.substr(s.start, s.end - s.start), out);
    last = s.end;
  }
  out.append(part.substr(last));
  return out;
}

// appendGeneratedParagraph writes a one-run paragraph with the given properties and text.
void appendGeneratedParagraph(std::string& out, std::string_view pPr, std::string_view rPr,
                              std::string_view text) {
  out += "<w:p>";
  out += pPr;
  out += "<w:r>";
  out += rPr;
  out += "<w:t xml:space=\"preserve\">";
  out += escapeXML(text);
  out += "</w:t></w:r></w:p>";
}

// ValueLines is a multi-line value cut into the lines that become paragraphs.
struct ValueLines {
  std::vector<std::string_view> lines;
  bool firstKept = false;  // whether lines[0] is the value's first line
};

// splitValueLines cuts at each line feed, drops carriage returns at the end of each piece
// (so "\r\n" counts as one line end) and then drops empty pieces. Lines are not trimmed.
ValueLines splitValueLines(std::string_view value) {
  ValueLines v;
  size_t start = 0;
  for (size_t piece = 0;; ++piece) {
    size_t nl = value.find('\n', start);
    std::string_view line = value.substr(start, nl == std::string_view::npos ? nl : nl - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) {
      if (piece == 0) v.firstKept = true;
      v.lines.push_back(line);
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return v;
}

// mayHoldText reports whether xml could have text that contains needle: each character of
// needle must then appear somewhere in xml, since a paragraph's text is made of pieces of
// its XML. It lets the rules skip the text extraction for most paragraphs and parts.
bool mayHoldText(std::string_view xml, std::string_view needle) {
  for (size_t i = 0; i < needle.size();) {
    char32_t r;
    size_t n = decodeRune(needle, i, r);
    if (xml.find(needle.substr(i, n)) == std::string_view::npos) return false;
    i += n;
  }
  return true;
}

// paraTextHolds reports whether the paragraph's text contains needle.
bool paraTextHolds(std::string_view para, std::string_view needle) {
  return mayHoldText(para, needle) && extractParaText(para).find(needle) != std::string::npos;
}

std::string token(std::string_view name) {
  std::string t = "{{";
  t.append(name).append("}}");
  return t;
}

const RE2& attachmentSlotPattern() {
  static const RE2 re(R"(\{\{附件::(\d+)\}\})");
  return re;
}

}  // namespace

std::string expandMultiLine(std::string_view part, std::string_view name, std::string_view value,
                            std::string_view prefix) {
  const std::string tok = token(name);
  if (!mayHoldText(part, tok)) return std::string(part);
  bool done = false;
  return rewriteParagraphs(part, [&](std::string_view para, std::string& out) {
    if (!paraTextHolds(para, tok)) {
      out += para;
      return;
    }
    if (done) return;
    done = true;
    std::string_view pPr = extractTag(para, paragraphPropsPattern());
    std::string_view rPr = extractTag(para, runPropsPattern());
    ValueLines v = splitValueLines(value);
    for (size_t i = 0; i < v.lines.size(); ++i) {
      if (i == 0 && v.firstKept && !prefix.empty())
        appendGeneratedParagraph(out, pPr, rPr, std::string(prefix).append(v.lines[i]));
      else
        appendGeneratedParagraph(out, pPr, rPr, v.lines[i]);
    }
  });
}

std::string expandIndexedAttachment(std::string_view part, std::string_view value) {
  struct slot {
    size_t start, end;
    std::string_view para;
    long long idx;
  };
  std::vector<Span> spans = paragraphSpans(part);
  if (spans.empty()) return std::string(part);
  std::vector<slot> slots;
  for (const Span& s : spans) {
    std::string_view para = part.substr(s.start, s.end - s.start);
    if (!mayHoldText(para, "{{附件::}}")) continue;
    std::string text = extractParaText(para);
    re2::StringPiece digits;
    if (!RE2::PartialMatch(text, attachmentSlotPattern(), &digits)) continue;
    // Only whether the number is 0 matters; long digit strings must not overflow.
    bool zero = std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; });
    slots.push_back({s.start, s.end, para, zero ? 0 : 1});
  }
  if (slots.empty()) return std::string(part);

  std::vector<std::string_view> items = splitValueLines(value).lines;
  std::string_view lastPPr = extractTag(slots.back().para, paragraphPropsPattern());
  std::string_view lastRPr = extractTag(slots.back().para, runPropsPattern());
  std::string out;
  out.reserve(part.size() + value.size() * 2);
  size_t k = 0, last = 0;
  for (const slot& s : slots) {
    out.append(part.substr(last, s.start - last));
    last = s.end;
    if (k >= items.size()) continue;
    std::string text = s.idx == 0 ? std::string("附件：").append(items[k]) : std::string(items[k]);
    appendGeneratedParagraph(out, extractTag(s.para, paragraphPropsPattern()),
                             extractTag(s.para, runPropsPattern()), text);
    ++k;
  }
  for (; k < items.size(); ++k) appendGeneratedParagraph(out, lastPPr, lastRPr, items[k]);
  out.append(part.substr(last));
  return out;
}

std::string removeIndexedAttachmentSlots(std::string_view part) {
  return rewriteParagraphs(part, [](std::string_view para, std::string& out) {
    if (!mayHoldText(para, "{{附件::}}") ||
        !RE2::PartialMatch(extractParaText(para), attachmentSlotPattern()))
      out += para;
  });
}

std::string removeTokenParagraphs(std::string_view part, std::string_view name) {
  const std::string tok = token(name);
  if (!mayHoldText(part, tok)) return std::string(part);
  return rewriteParagraphs(part, [&](std::string_view para, std::string& out) {
    if (!paraTextHolds(para, tok)) out += para;
  });
}

std::string removeContactLine(std::string_view part) {
  return rewriteParagraphs(part, [](std::string_view para, std::string& out) {
    bool contact = false;
    if (mayHoldText(para, "联系人：{{联系电话}}")) {
      std::string text = extractParaText(para);
      contact = text.find("联系人：") != std::string::npos &&
                text.find("{{联系人}}") != std::string::npos &&
                text.find("{{联系电话}}") != std::string::npos;
    }
    if (!contact) out += para;
  });
}

std::string expandBlankLines(std::string_view part, int n) {
  if (!mayHoldText(part, "{{空行}}")) return std::string(part);
  return rewriteParagraphs(part, [n](std::string_view para, std::string& out) {
    if (!paraTextHolds(para, "{{空行}}")) {
      out += para;
      return;
    }
    std::string_view pPr = extractTag(para, paragraphPropsPattern());
    for (int i = 0; i < n; ++i) out.append("<w:p>").append(pPr).append("</w:p>");
  });
}

namespace {
void eraseAll(std::string& s, std::string_view what) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at))
    s.erase(at, what.size());
}
}  // namespace

std::string cleanEmptyContactParts(std::string_view text, const FieldValues& values) {
  if (text.find("{{联系人}}") == std::string_view::npos &&
      text.find("{{联系电话}}") == std::string_view::npos)
    return std::string(text);
  std::string s(text);
  if (isBlank(values, "联系人"))
    for (std::string_view part : {"联系人：{{联系人}}，", "联系人:{{联系人}},", "联系人：{{联系人}}",
                                  "联系人:{{联系人}}"})
      eraseAll(s, part);
  if (isBlank(values, "联系电话"))
    for (std::string_view part : {"，联系电话：{{联系电话}}", ",联系电话:{{联系电话}}",
                                  "联系电话：{{联系电话}}", "联系电话:{{联系电话}}"})
      eraseAll(s, part);
  std::string_view rest = trimSpace(s);
  if (rest == "（）" || rest == "()" || rest == "（ ）") return {};
  return s;
}

}  // namespace kestrin
