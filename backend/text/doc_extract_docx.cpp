// The .docx path of ExtractText: WordprocessingML is read as text with a few patterns, not
// parsed, so a damaged or unusual document still gives what text it holds.
#include <re2/re2.h>

#include <algorithm>

#include "backend/base/textutil.h"
#include "backend/base/xml_regex.h"
#include "backend/text/doc_extract.h"
#include "backend/text/html_entities.h"

namespace kestrin {

namespace {

const RE2& paragraphRe() {
  static const RE2 re(R"re((?s)<w:p\b[^>]*>(.*?)</w:p>)re", bytewise());
  return re;
}
const RE2& deletedRe() {
  static const RE2 re(R"re((?s)<w:del\b[^>]*>.*?</w:del>)re", bytewise());
  return re;
}
const RE2& runTextRe() {
  static const RE2 re(R"re((?s)<w:t\b[^>]*>(.*?)</w:t>)re", bytewise());
  return re;
}
const RE2& numPrRe() {
  static const RE2 re(R"re((?s)<w:numPr[^>]*>(.*?)</w:numPr>)re", bytewise());
  return re;
}
const RE2& ilvlRe() {
  static const RE2 re(R"re(<w:ilvl\s+[^>]*w:val="(\d+)")re", bytewise());
  return re;
}
const RE2& numIdRe() {
  static const RE2 re(R"re(<w:numId\s+[^>]*w:val="(\d+)")re", bytewise());
  return re;
}
const RE2& leadingListNumberRe() {
  static const RE2 re(
      R"re(^（[一二三四五六七八九十百千零\da-zA-Z]+）\s*|^\(\d+\)\s*|^\d+[.、)）]?\s*|^[一二三四五六七八九十百千零]+[.、)）]?\s*|^[a-zA-Z][.、)）]?\s*)re");
  return re;
}

// removeDeleted drops the text of deleted tracked changes; inserted text stays.
void removeDeleted(std::string& xml) {
  if (xml.find("<w:del") != std::string::npos) RE2::GlobalReplace(&xml, deletedRe(), "");
}

// stripTags removes every "<…>" holding at least one character, as the pattern <[^>]+> does:
// a "<" without a later ">" and an empty "<>" stay as text.
std::string stripTags(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t lt = s.find('<', i);
    if (lt == std::string_view::npos) break;
    size_t gt = s.find('>', lt + 1);
    if (gt == std::string_view::npos) break;
    if (gt == lt + 1) {
      out.append(s.substr(i, gt + 1 - i));
    } else {
      out.append(s.substr(i, lt - i));
    }
    i = gt + 1;
  }
  out.append(s.substr(std::min(i, s.size())));
  return out;
}

// visibleText is what a reader sees of a piece of WordprocessingML: run texts, and the
// character data between tags, entities unescaped.
std::string visibleText(std::string& xml) {
  if (xml.find("<w:t") != std::string::npos) RE2::GlobalReplace(&xml, runTextRe(), R"(\1)");
  return unescapeHTML(stripTags(xml));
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

std::string extractDocxBodyText(std::string_view documentXml, docxNumbering& numbering) {
  std::string out;
  re2::StringPiece rest(documentXml.data(), documentXml.size()), inner;
  std::string content;
  while (RE2::FindAndConsume(&rest, paragraphRe(), &inner)) {
    content.assign(inner.data(), inner.size());
    removeDeleted(content);

    int64_t numID = 0, ilvl = 0;
    re2::StringPiece numPr, value;
    if (RE2::PartialMatch(content, numPrRe(), &numPr)) {
      // A value too large to be an ID names nothing: no number for this paragraph.
      if (RE2::PartialMatch(numPr, ilvlRe(), &value) && !parseDecimalID(value, ilvl)) ilvl = -1;
      if (RE2::PartialMatch(numPr, numIdRe(), &value) && !parseDecimalID(value, numID)) numID = 0;
    }

    std::string text(trimSpace(visibleText(content)));
    if (numID > 0) {
      std::string number = numbering.nextNumberText(numID, ilvl);
      if (!number.empty()) {
        text = stripLeadingListNumber(text, number);
        out += number;
        if (!text.empty() && !endsWithCloser(number)) out += ' ';
      }
    }
    out += text;
    out += '\n';
  }
  return out;
}

Error extractDocxTextFromBytes(std::string_view content, std::string& text) {
  text.clear();
  ZipArchive zr;
  if (Error err = openZipBytes(content, zr)) return err;
  docxNumbering numbering = newDocxNumbering(zr);

  std::string xml;
  if (Error err = readZipFile(zr, "word/document.xml", xml))
    return Error::Wrap("读取 document.xml 失败", err);
  size_t budget = maxDocxTotalBytes - std::min(xml.size(), maxDocxTotalBytes);
  text = extractDocxBodyText(xml, numbering);

  int64_t count = zipEntryCount(zr);
  for (int64_t i = 0; i < count && budget > 0; ++i) {
    ZipEntryInfo info;
    if (zipEntryInfo(zr, i, info)) continue;
    if (!info.name.starts_with("word/header") && !info.name.starts_with("word/footer")) continue;
    if (readZipEntry(zr, i, xml, std::min(budget, maxDocxPartBytes))) continue;
    budget -= xml.size();
    removeDeleted(xml);
    replaceAll(xml, "</w:p>", "\n");
    text += visibleText(xml);
  }
  return {};
}

}  // namespace kestrin
