// The .docx path of ExtractText. WordprocessingML is walked tag by tag with a lenient scanner,
// not parsed into a tree, so a damaged or unusual document still gives what text it holds.
// Only what a reader sees counts: the text of w:t elements, tabs and breaks, the stored
// results of fields; deleted text, field instructions, drawing settings and the second copy
// of alternate content do not.
#include <re2/re2.h>

#include <algorithm>
#include <vector>

#include "backend/base/textutil.h"
#include "backend/base/xml_namespaces.h"
#include "backend/base/xml_scan.h"
#include "backend/text/doc_extract.h"
#include "backend/text/html_entities.h"
#include "backend/text/symbol_fonts.h"

namespace kestrin {

namespace {

const RE2& leadingListNumberRe() {
  static const RE2 re(
      R"re(^（[一二三四五六七八九十百千零\da-zA-Z]+）\s*|^\(\d+\)\s*|^\d+[.、)）]?\s*|^[一二三四五六七八九十百千零]+[.、)）]?\s*|^[a-zA-Z][.、)）]?\s*)re");
  return re;
}

// A number text that ends in one of these marks is followed by the text without a space.
bool endsWithCloser(std::string_view number) {
  for (std::string_view mark : {"、", "。", "，", "）", ")", "】"})
    if (number.ends_with(mark)) return true;
  return false;
}

std::string_view trimSpacesAndTabs(std::string_view s) {
  size_t i = s.find_first_not_of(" \t");
  return i == std::string_view::npos ? std::string_view() : s.substr(i);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// needsSymbolExtension reports whether a branch of alternate content requires the symbol
// extension (w16se), whose characters this reader takes from the next branch instead.
bool needsSymbolExtension(std::string_view attrs) {
  std::string_view required;
  if (!xmlAttribute(attrs, "Requires", required)) return false;
  for (size_t i = 0; i < required.size();) {
    size_t end = required.find_first_of(" \t\r\n", i);
    if (end == std::string_view::npos) end = required.size();
    if (required.substr(i, end - i) == "w16se") return true;
    i = end + 1;
  }
  return false;
}

// Bounds against hostile nesting: elements deeper than maxOpenElements are not tracked (their
// end tags then match nothing and are passed over), paragraphs nested deeper than
// maxNestedParagraphs (text boxes in text boxes) join the innermost one, and complex fields
// deeper than maxOpenFields are only counted.
constexpr size_t maxOpenElements = 100000;
constexpr size_t maxNestedParagraphs = 64;
constexpr size_t maxOpenFields = 1024;
// An end tag is matched against this many open elements at most; a stray one is passed over.
constexpr size_t endTagReach = 16;

// openParagraph is a paragraph whose end tag has not come yet.
struct openParagraph {
  size_t depth = 0;  // element depth of its <w:p>; 0 for text found outside any paragraph
  std::string text;
  std::string nested;  // the lines of paragraphs inside it (text boxes), written after its own
  std::string number;
  bool numbered = false;  // its number (or that it has none) is known
  size_t pPrDepth = 0;    // depth of its own open <w:pPr>, 0 when none is open
  size_t numPrDepth = 0;
  std::string_view style;
  bool hasNumID = false, hasIlvl = false;
  int64_t numID = 0, ilvl = 0;
};

// partReader walks one part and appends its paragraphs, one line each, to out. numbering is
// null for parts without list numbers (headers and footers).
struct partReader {
  std::string_view xml;
  docxNumbering* numbering = nullptr;
  std::string& out;
  std::vector<std::string_view> open;  // names of the open elements; depth = index + 1
  std::vector<openParagraph> paras;
  size_t textDepth = 0;  // depth of the open <w:t>
  size_t skipDepth = 0;  // depth of the element whose content is left out
  std::vector<std::pair<size_t, bool>> alternates;  // open mc:AlternateContent: depth, branch read
  std::vector<bool> fields;  // open complex fields: true while in the instruction
  size_t instructions = 0;   // fields now in their instruction
  size_t untrackedFields = 0;
  Error err;

  bool visible() const { return skipDepth == 0 && instructions == 0; }

  openParagraph& current() {
    if (paras.empty()) {
      paras.emplace_back();
      paras.back().numbered = true;  // stray text carries no number
    }
    return paras.back();
  }

  void resolveNumber(openParagraph& p) {
    if (p.numbered) return;
    p.numbered = true;
    if (!numbering) return;
    int64_t numID = p.numID, ilvl = p.hasIlvl ? p.ilvl : 0;
    if (!p.hasNumID || !p.hasIlvl) {
      int64_t styleNum = 0, styleIlvl = 0;
      bool styleHasIlvl = false;
      if (numbering->styleNumPr(p.style, styleNum, styleIlvl, styleHasIlvl)) {
        if (!p.hasNumID) numID = styleNum;
        if (!p.hasIlvl && styleHasIlvl) ilvl = styleIlvl;
      }
    }
    if (numID <= 0 || ilvl < 0) return;
    p.number = numbering->nextNumberText(numID, ilvl);
    if (numbering->overBudget)
      err = Error::New("列表编号展开后的文本过大（超过 " + std::to_string(maxDocxTotalBytes >> 20) +
                       " MB）");
  }

  void startParagraph(size_t depth) {
    if (!paras.empty() && paras.back().depth == 0) endParagraph();
    if (paras.size() >= maxNestedParagraphs) return;
    // The paragraph that holds this one is numbered first, as it comes first in the document.
    if (!paras.empty()) resolveNumber(paras.back());
    paras.emplace_back();
    paras.back().depth = depth;
  }

  void endParagraph() {
    openParagraph p = std::move(paras.back());
    paras.pop_back();
    resolveNumber(p);
    std::string text(trimSpace(p.text));
    std::string line;
    if (!p.number.empty()) {
      text = stripLeadingListNumber(text, p.number);
      line = p.number;
      if (!text.empty() && !endsWithCloser(p.number)) line += ' ';
    }
    line += text;
    line += '\n';
    std::string& target = paras.empty() ? out : paras.back().nested;
    target += line;
    target += p.nested;
  }

  void field(std::string_view attrs) {
    std::string_view type;
    if (!xmlAttribute(attrs, "w:fldCharType", type)) return;
    if (type == "begin") {
      if (fields.size() >= maxOpenFields) {
        ++untrackedFields;
        return;
      }
      fields.push_back(true);
      ++instructions;
    } else if (type == "separate") {
      if (untrackedFields == 0 && !fields.empty() && fields.back()) {
        fields.back() = false;
        --instructions;
      }
    } else if (type == "end") {
      if (untrackedFields > 0) {
        --untrackedFields;
      } else if (!fields.empty()) {
        if (fields.back()) --instructions;
        fields.pop_back();
      }
    }
  }

  // element handles the elements that only say something (tab, break, field character,
  // numbering and style values), written as empty tags or as start tags; parent is the
  // depth of the element that holds them.
  void element(const XmlToken& t, size_t parent) {
    std::string_view name = t.name;
    bool inRun = parent > 0 && open[parent - 1] == "w:r";
    if (name == "w:tab" || name == "w:ptab") {
      if (inRun && visible()) current().text += '\t';
    } else if (name == "w:br" || name == "w:cr") {
      if (inRun && visible()) current().text += '\n';
    } else if (name == "w:sym") {
      if (inRun && visible()) symbol(t.attrs);
    } else if (name == "w:fldChar") {
      field(t.attrs);
    } else if (!paras.empty() && paras.back().depth > 0) {
      openParagraph& p = paras.back();
      std::string_view value;
      if (name == "w:pStyle" && p.pPrDepth == parent && p.pPrDepth > 0) {
        if (xmlAttribute(t.attrs, "w:val", value)) p.style = value;
      } else if ((name == "w:numId" || name == "w:ilvl") && p.numPrDepth == parent &&
                 p.numPrDepth > 0 && xmlAttribute(t.attrs, "w:val", value)) {
        // A value too large to be an ID names nothing: no number for this paragraph.
        int64_t n = 0;
        bool ok = parseDecimalID(value, n);
        if (name == "w:numId") {
          p.hasNumID = true;
          p.numID = ok ? n : 0;
        } else {
          p.hasIlvl = true;
          p.ilvl = ok ? n : -1;
        }
      }
    }
  }

  // symbol writes the character of a w:sym as its font shows it, or nothing.
  void symbol(std::string_view attrs) {
    std::string_view font, code;
    if (!xmlAttribute(attrs, "w:font", font) || !xmlAttribute(attrs, "w:char", code)) return;
    uint32_t c = 0;
    if (code.empty() || code.size() > 6) return;
    for (char d : code) {
      int v = hexDigit(d);
      if (v < 0) return;
      c = c * 16 + uint32_t(v);
    }
    if (char32_t shown = symbolFontChar(unescapeHTML(font), c)) appendRune(current().text, shown);
  }

  void startTag(const XmlToken& t) {
    if (open.size() >= maxOpenElements) return;
    open.push_back(t.name);
    size_t depth = open.size();
    if (skipDepth) return;
    std::string_view name = t.name;
    if (name == "w:p") {
      startParagraph(depth);
    } else if (name == "w:t") {
      textDepth = depth;
    } else if (name == "w:pPr") {
      if (!paras.empty() && paras.back().depth == depth - 1) paras.back().pPrDepth = depth;
    } else if (name == "w:numPr") {
      if (!paras.empty() && paras.back().pPrDepth == depth - 1 && depth > 1)
        paras.back().numPrDepth = depth;
    } else if (name == "w:del" || name == "w:moveFrom") {
      // Deleted and moved-away text is not on the page once changes are accepted.
      skipDepth = depth;
    } else if (name == "mc:AlternateContent") {
      alternates.emplace_back(depth, false);
    } else if (name == "mc:Choice" || name == "mc:Fallback") {
      // The branches of alternate content hold the same text for different readers: the
      // first one this reader understands is read, every other is left out. A branch that
      // needs the symbol extension holds a character as a code, and the next one holds it as
      // text.
      if (!alternates.empty() && alternates.back().first == depth - 1) {
        if (alternates.back().second || (name == "mc:Choice" && needsSymbolExtension(t.attrs)))
          skipDepth = depth;
        else
          alternates.back().second = true;
      }
    } else {
      element(t, depth - 1);
    }
  }

  void emptyTag(const XmlToken& t) {
    if (skipDepth) return;
    if (t.name == "w:p") {
      startParagraph(open.size() + 1);
      if (!paras.empty() && paras.back().depth == open.size() + 1) endParagraph();
    } else {
      element(t, open.size());
    }
  }

  void close(size_t depth, std::string_view name) {
    if (skipDepth) {
      if (skipDepth == depth) skipDepth = 0;
      return;
    }
    if (textDepth == depth) textDepth = 0;
    if (name == "mc:AlternateContent" && !alternates.empty() && alternates.back().first == depth)
      alternates.pop_back();
    if (paras.empty()) return;
    openParagraph& p = paras.back();
    if (name == "w:pPr" && p.pPrDepth == depth) {
      p.pPrDepth = p.numPrDepth = 0;
      resolveNumber(p);
    } else if (name == "w:numPr" && p.numPrDepth == depth) {
      p.numPrDepth = 0;
    } else if (name == "w:p" && p.depth == depth) {
      endParagraph();
    }
  }

  void endTag(const XmlToken& t) {
    size_t reach = std::min(open.size(), endTagReach);
    for (size_t k = 0; k < reach; ++k) {
      if (open[open.size() - 1 - k] != t.name) continue;
      for (size_t n = 0; n <= k; ++n) {
        std::string_view name = open.back();
        size_t depth = open.size();
        open.pop_back();
        close(depth, name);
      }
      return;
    }
    // A paragraph end that closes nothing ends text that stood outside any paragraph.
    if (t.name == "w:p" && !paras.empty() && paras.back().depth == 0) endParagraph();
  }

  void appendText(std::string_view s) {
    if (textDepth && visible() && !s.empty()) current().text += unescapeHTML(s);
  }

  Error run() {
    XmlToken t;
    size_t pos = 0;
    while (!err && nextXmlToken(xml, pos, t)) {
      appendText(xml.substr(pos, t.begin - pos));
      pos = t.end;
      switch (t.kind) {
        case XmlMarkup::startTag: startTag(t); break;
        case XmlMarkup::emptyTag: emptyTag(t); break;
        case XmlMarkup::endTag: endTag(t); break;
        case XmlMarkup::cdata:
          if (textDepth && visible() && t.closed)
            current().text.append(xml.substr(t.begin + 9, t.end - t.begin - 12));
          break;
        default: break;
      }
    }
    if (!err) appendText(xml.substr(std::min(pos, xml.size())));
    // Paragraphs the part never closed still give their text.
    while (!err && !paras.empty()) endParagraph();
    return err;
  }
};

// useUsualPrefixes brings a part whose namespaces carry other prefixes than Word's ("ns0:p"
// for "w:p") to Word's, which the reader and the numbering patterns look for.
void useUsualPrefixes(std::string& xml) {
  if (!hasUsualPrefixes(xml)) xml = withUsualPrefixes(xml);
}

Error partText(std::string_view xml, docxNumbering* numbering, std::string& out) {
  partReader reader{.xml = xml, .numbering = numbering, .out = out};
  return reader.run();
}

// docxParts names the parts the text is read from.
struct docxParts {
  std::string document = "word/document.xml";
  std::string numbering = "word/numbering.xml";
  std::string styles = "word/styles.xml";
};

std::string_view folderOf(std::string_view part) {
  size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
}

// resolveTarget turns a relationship's target, relative to the folder of its source part or
// absolute from the package root, into an archive entry name.
std::string resolveTarget(std::string_view folder, std::string_view target) {
  std::string decoded = unescapeHTML(target);
  std::string path;
  for (size_t i = 0; i < decoded.size(); ++i) {
    int hi, lo;
    if (decoded[i] == '%' && i + 2 < decoded.size() && (hi = hexDigit(decoded[i + 1])) >= 0 &&
        (lo = hexDigit(decoded[i + 2])) >= 0) {
      path += char(hi * 16 + lo);
      i += 2;
    } else {
      path += decoded[i];
    }
  }
  std::string joined = path.starts_with("/") ? path.substr(1) : std::string(folder) + path;
  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(seg);
  }
  std::string name;
  for (std::string_view seg : segments) {
    if (!name.empty()) name += '/';
    name += seg;
  }
  return name;
}

// relationshipTarget finds, among the relationships of the part source ("" for the package
// itself), the first internal one whose type ends with typeSuffix, and returns its target as
// an entry name that exists, or "" when there is none. rels is the relationships part's text.
std::string relationshipTarget(const ZipArchive& zr, std::string_view rels,
                               std::string_view source, std::string_view typeSuffix) {
  XmlToken t;
  for (size_t pos = 0; nextXmlToken(rels, pos, t); pos = t.end) {
    if (t.kind != XmlMarkup::startTag && t.kind != XmlMarkup::emptyTag) continue;
    if (t.name != "Relationship" && !t.name.ends_with(":Relationship")) continue;
    std::string_view type, target, mode;
    if (!xmlAttribute(t.attrs, "Type", type) || !type.ends_with(typeSuffix)) continue;
    if (!xmlAttribute(t.attrs, "Target", target)) continue;
    if (xmlAttribute(t.attrs, "TargetMode", mode) && mode == "External") continue;
    std::string name = resolveTarget(folderOf(source), target);
    if (zipEntryIndex(zr, name) >= 0) return name;
  }
  return "";
}

// readRelationships reads the relationships part of source, within the budget.
std::string readRelationships(const ZipArchive& zr, std::string_view source, size_t& budget) {
  std::string name = std::string(folderOf(source)) + "_rels/" +
                     std::string(source.substr(folderOf(source).size())) + ".rels";
  std::string rels;
  if (readZipFile(zr, name, rels, std::min(budget, maxDocxPartBytes))) return "";
  budget -= rels.size();
  return rels;
}

// findDocxParts follows the package's relationships to the main part, as Word does (Word
// Online, for one, writes word/document2.xml), and from it to the numbering and styles
// parts. Where a relationship is missing the usual names stand.
docxParts findDocxParts(const ZipArchive& zr, size_t& budget) {
  docxParts parts;
  std::string rels = readRelationships(zr, "", budget);
  std::string main = relationshipTarget(zr, rels, "", "/officeDocument");
  if (!main.empty()) parts.document = main;
  rels = readRelationships(zr, parts.document, budget);
  if (std::string n = relationshipTarget(zr, rels, parts.document, "/numbering"); !n.empty())
    parts.numbering = n;
  if (std::string s = relationshipTarget(zr, rels, parts.document, "/styles"); !s.empty())
    parts.styles = s;
  return parts;
}

}  // namespace

Error readZipFile(const ZipArchive& zr, const std::string& name, std::string& out,
                  size_t maxBytes) {
  out.clear();
  int64_t index = zipEntryIndex(zr, name);
  if (index < 0) return Error::New("zip 中未找到 " + name);
  // The directory's size may lie; the inflation below is bounded whatever it says, but an
  // honest oversized entry is refused before any work.
  ZipEntryInfo info;
  if (!zipEntryInfo(zr, index, info) && info.size > maxBytes)
    return Error::New(name + " 解压后过大（超过 " + std::to_string(maxBytes >> 20) + " MB）");
  return readZipEntry(zr, index, out, maxBytes);
}

std::string stripLeadingListNumber(std::string_view text, std::string_view numberText) {
  text = trimSpacesAndTabs(text);
  re2::StringPiece input(text.data(), text.size()), match;
  if (!leadingListNumberRe().Match(input, 0, input.size(), RE2::ANCHOR_START, &match, 1))
    return std::string(text);
  if (trimSpace(std::string_view(match.data(), match.size())) != trimSpace(numberText))
    return std::string(text);
  return std::string(trimSpacesAndTabs(text.substr(match.size())));
}

Error extractDocxBodyText(std::string_view documentXml, docxNumbering& numbering,
                          std::string& text) {
  return partText(documentXml, &numbering, text);
}

Error extractDocxTextFromBytes(std::string_view content, std::string& text) {
  text.clear();
  ZipArchive zr;
  if (Error err = openZipBytes(content, zr)) return err;
  size_t budget = maxDocxTotalBytes;
  docxParts parts = findDocxParts(zr, budget);

  docxNumbering numbering;
  std::string xml;
  if (!readZipFile(zr, parts.numbering, xml, std::min(budget, maxDocxPartBytes))) {
    budget -= xml.size();
    useUsualPrefixes(xml);
    numbering = parseNumbering(xml);
  }
  if (!readZipFile(zr, parts.styles, xml, std::min(budget, maxDocxPartBytes))) {
    budget -= xml.size();
    useUsualPrefixes(xml);
    parseStyles(numbering, xml);
  }
  if (Error err = readZipFile(zr, parts.document, xml))
    return Error::Wrap("读取 document.xml 失败", err);
  // The inflated parts and the text the list numbers add share one budget.
  budget -= std::min(xml.size(), budget);
  useUsualPrefixes(xml);
  numbering.textBudget = budget;
  if (Error err = extractDocxBodyText(xml, numbering, text)) {
    text.clear();
    return err;
  }
  budget = numbering.textBudget;

  int64_t count = zipEntryCount(zr);
  for (int64_t i = 0; i < count && budget > 0; ++i) {
    ZipEntryInfo info;
    if (zipEntryInfo(zr, i, info) || info.shadowed) continue;
    if (!info.name.starts_with("word/header") && !info.name.starts_with("word/footer")) continue;
    if (readZipEntry(zr, i, xml, std::min(budget, maxDocxPartBytes))) continue;
    budget -= xml.size();
    useUsualPrefixes(xml);
    (void)partText(xml, nullptr, text);
  }
  return {};
}

}  // namespace kestrin
