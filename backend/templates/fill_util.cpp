#include "backend/templates/fill_util.h"

#include <algorithm>

#include "backend/base/textutil.h"
#include "backend/base/xml_scan.h"
#include "backend/templates/heading_faces.h"

namespace kestrin {

namespace {

// Text boxes inside text boxes deeper than this are left inside the paragraph that holds them.
constexpr size_t maxParagraphNesting = 64;

void rewriteNode(std::string_view part, const ParagraphNode& node, const ParagraphRewrite& rewrite,
                 std::string& out) {
  std::string_view para = part.substr(node.span.start, node.span.end - node.span.start);
  if (node.nested.empty()) {
    rewrite(para, out);
    return;
  }
  std::string hollow;
  hollow.reserve(para.size());
  size_t last = node.span.start;
  for (const ParagraphNode& inner : node.nested) {
    hollow.append(part.substr(last, inner.span.start - last));
    hollow += nestedParagraphMark;
    last = inner.span.end;
  }
  hollow.append(part.substr(last, node.span.end - last));
  std::string own;
  rewrite(hollow, own);
  // The marks the rewrite kept get the nested paragraphs back; a rewrite that replaced the
  // paragraph as a whole dropped them with it.
  size_t copied = 0, k = 0;
  for (size_t at = own.find(nestedParagraphMark); at != std::string::npos && k < node.nested.size();
       at = own.find(nestedParagraphMark, at + 1), ++k) {
    out.append(own, copied, at - copied);
    rewriteNode(part, node.nested[k], rewrite, out);
    copied = at + 1;
  }
  out.append(own, copied, std::string::npos);
}

}  // namespace

std::vector<ParagraphNode> paragraphTree(std::string_view part) {
  std::vector<ParagraphNode> top;
  // The open paragraphs, outermost first; each collects the paragraphs closed inside it.
  std::vector<ParagraphNode> open;
  size_t untracked = 0;  // paragraphs opened deeper than maxParagraphNesting
  auto finish = [&](ParagraphNode node) {
    (open.empty() ? top : open.back().nested).push_back(std::move(node));
  };
  XmlToken t;
  for (size_t pos = 0; nextXmlToken(part, pos, t); pos = t.end) {
    if (t.name != "w:p") continue;
    if (t.kind == XmlMarkup::emptyTag) {
      finish({{t.begin, t.end}, {}});
    } else if (t.kind == XmlMarkup::startTag) {
      if (open.size() >= maxParagraphNesting) ++untracked;
      else open.push_back({{t.begin, 0}, {}});
    } else if (t.kind == XmlMarkup::endTag) {
      if (untracked > 0) {
        --untracked;
      } else if (!open.empty()) {
        ParagraphNode node = std::move(open.back());
        open.pop_back();
        node.span.end = t.end;
        finish(std::move(node));
      }
    }
  }
  // A paragraph never closed is none; the paragraphs closed inside it stay.
  while (!open.empty()) {
    ParagraphNode node = std::move(open.back());
    open.pop_back();
    for (ParagraphNode& inner : node.nested) finish(std::move(inner));
  }
  return top;
}

bool hasParagraphs(std::string_view part) {
  XmlToken t;
  for (size_t pos = 0; nextXmlToken(part, pos, t); pos = t.end)
    if (t.name == "w:p" && t.kind != XmlMarkup::endTag) return true;
  return false;
}

std::string rewriteParagraphs(std::string_view part, const ParagraphRewrite& rewrite) {
  std::vector<ParagraphNode> tree = paragraphTree(part);
  if (tree.empty()) return std::string(part);
  std::string out;
  out.reserve(part.size() + part.size() / 4);
  size_t last = 0;
  for (const ParagraphNode& node : tree) {
    out.append(part.substr(last, node.span.start - last));
    rewriteNode(part, node, rewrite, out);
    last = node.span.end;
  }
  out.append(part.substr(last));
  return out;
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
                            std::string_view prefix, bool headingFaces) {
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
        appendBodyLine(out, pPr, rPr, std::string(prefix).append(v.lines[i]), headingFaces);
      else
        appendBodyLine(out, pPr, rPr, v.lines[i], headingFaces);
    }
  });
}

namespace {

// attachmentSlot reports whether the paragraph is a numbered attachment slot, and in zero
// whether its number is 0 (only that matters, so long digit strings cannot overflow).
bool attachmentSlot(std::string_view para, bool& zero) {
  if (!mayHoldText(para, "{{附件::}}")) return false;
  std::string text = extractParaText(para);
  re2::StringPiece digits;
  if (!RE2::PartialMatch(text, attachmentSlotPattern(), &digits)) return false;
  zero = std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; });
  return true;
}

}  // namespace

std::string expandIndexedAttachment(std::string_view part, std::string_view value,
                                    bool headingFaces) {
  // The first pass counts the slots, so the second knows which one is the last.
  size_t slots = 0;
  (void)rewriteParagraphs(part, [&](std::string_view para, std::string& out) {
    bool zero;
    if (attachmentSlot(para, zero)) ++slots;
    out += para;  // kept, so that the slots of text boxes in it are seen too
  });
  if (slots == 0) return std::string(part);

  std::vector<std::string_view> items = splitValueLines(value).lines;
  size_t slot = 0, k = 0;
  return rewriteParagraphs(part, [&](std::string_view para, std::string& out) {
    bool zero;
    if (!attachmentSlot(para, zero)) {
      out += para;
      return;
    }
    std::string_view pPr = extractTag(para, paragraphPropsPattern());
    std::string_view rPr = extractTag(para, runPropsPattern());
    if (k < items.size()) {
      std::string text = zero ? std::string("附件：").append(items[k]) : std::string(items[k]);
      appendBodyLine(out, pPr, rPr, text, headingFaces);
      ++k;
    }
    // Lines left over follow the last slot with its properties.
    if (++slot == slots)
      for (; k < items.size(); ++k) appendBodyLine(out, pPr, rPr, items[k], headingFaces);
  });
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
