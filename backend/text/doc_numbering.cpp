#include "backend/text/doc_numbering.h"

#include <re2/re2.h>

#include <cctype>
#include <cstdint>

#include "backend/base/textutil.h"
#include "backend/base/xml_regex.h"
#include "backend/text/doc_extract.h"

namespace kestrin {

namespace {

const RE2& abstractNumRe() {
  static const RE2 re(
      R"re((?s)<w:abstractNum\s+[^>]*w:abstractNumId="(\d+)"[^>]*>(.*?)</w:abstractNum>)re",
      bytewise());
  return re;
}
const RE2& lvlRe() {
  static const RE2 re(R"re((?s)<w:lvl\s+[^>]*w:ilvl="(\d+)"[^>]*>(.*?)</w:lvl>)re", bytewise());
  return re;
}
const RE2& startRe() {
  static const RE2 re(R"re(<w:start\s+[^>]*w:val="(\d+)")re", bytewise());
  return re;
}
const RE2& numFmtRe() {
  static const RE2 re(R"re(<w:numFmt\s+[^>]*w:val="([^"]+)")re", bytewise());
  return re;
}
const RE2& lvlTextRe() {
  static const RE2 re(R"re(<w:lvlText\s+[^>]*w:val="([^"]+)")re", bytewise());
  return re;
}
const RE2& numRe() {
  static const RE2 re(R"re((?s)<w:num\s+[^>]*w:numId="(\d+)"[^>]*>(.*?)</w:num>)re",
                      bytewise());
  return re;
}
const RE2& abstractNumIdRe() {
  static const RE2 re(R"re(<w:abstractNumId\s+[^>]*w:val="(\d+)")re", bytewise());
  return re;
}

numberingLevel parseLevel(re2::StringPiece body) {
  numberingLevel level;
  re2::StringPiece value;
  int64_t start = 0;
  if (RE2::PartialMatch(body, startRe(), &value) && parseDecimalID(value, start))
    level.start = start;
  if (RE2::PartialMatch(body, numFmtRe(), &value)) level.numFmt = std::string(value);
  if (RE2::PartialMatch(body, lvlTextRe(), &value)) level.lvlText = std::string(value);
  return level;
}

}  // namespace

bool parseDecimalID(std::string_view digits, int64_t& out) {
  if (digits.empty()) return false;
  int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    if (v > (INT64_MAX - (c - '0')) / 10) return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

docxNumbering parseNumbering(std::string_view numberingXml) {
  docxNumbering state;
  re2::StringPiece rest(numberingXml.data(), numberingXml.size());
  re2::StringPiece id, body;
  while (RE2::FindAndConsume(&rest, abstractNumRe(), &id, &body)) {
    abstractNum def;
    if (!parseDecimalID(id, def.id)) continue;
    re2::StringPiece levelRest = body, ilvl, levelBody;
    while (RE2::FindAndConsume(&levelRest, lvlRe(), &ilvl, &levelBody)) {
      int64_t index = 0;
      if (parseDecimalID(ilvl, index)) def.levels[index] = parseLevel(levelBody);
    }
    state.abstractNums[def.id] = std::move(def);
  }

  rest = re2::StringPiece(numberingXml.data(), numberingXml.size());
  while (RE2::FindAndConsume(&rest, numRe(), &id, &body)) {
    int64_t numID = 0, absID = 0;
    re2::StringPiece absText;
    if (!parseDecimalID(id, numID)) continue;
    if (RE2::PartialMatch(body, abstractNumIdRe(), &absText) && parseDecimalID(absText, absID))
      state.nums[numID] = absID;
  }
  return state;
}

docxNumbering newDocxNumbering(const ZipArchive& zr) {
  std::string xml;
  if (readZipFile(zr, "word/numbering.xml", xml)) return {};
  return parseNumbering(xml);
}

std::string docxNumbering::nextNumberText(int64_t numID, int64_t ilvl) {
  if (numID == 0) return "";
  auto num = nums.find(numID);
  if (num == nums.end()) return "";
  auto def = abstractNums.find(num->second);
  if (def == abstractNums.end()) return "";
  auto level = def->second.levels.find(ilvl);
  if (level == def->second.levels.end()) return "";

  auto [counter, first] = counters.try_emplace(counterKey{numID, ilvl}, level->second.start);
  if (!first && counter->second < INT64_MAX) ++counter->second;
  std::string number = formatNumbering(counter->second, level->second.numFmt);
  std::string text = level->second.lvlText;
  replaceAll(text, "%1", number);
  replaceAll(text, "%2", number);
  replaceAll(text, "%3", number);
  return text;
}

std::string formatNumbering(int64_t n, std::string_view numFmt) {
  if (numFmt == "ordinal") return std::to_string(n) + ".";
  if (numFmt == "lowerRoman") return numberToRoman(n);
  if (numFmt == "upperRoman") {
    std::string s = numberToRoman(n);
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  if (numFmt == "lowerLetter") return numberToLetter(n, false);
  if (numFmt == "upperLetter") return numberToLetter(n, true);
  static constexpr std::string_view chinese[] = {
      "chineseCounting",   "chineseCountingThousand",   "chineseLegalSimplified",
      "ideographTraditional", "ideographZodiac",        "ideographLegalTraditional",
      "taiwaneseCounting", "taiwaneseCountingThousand",
  };
  for (std::string_view name : chinese)
    if (numFmt == name) return numberToChinese(n);
  return std::to_string(n);
}

std::string numberToChinese(int64_t n) {
  if (n < 1 || n > 9999) return std::to_string(n);
  static constexpr const char* numerals[] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  static constexpr const char* units[] = {"千", "百", "十", ""};
  std::string digits = std::to_string(n);
  size_t unit = 4 - digits.size();
  std::string out;
  bool prevZero = false;
  for (char d : digits) {
    if (d == '0') {
      prevZero = true;
    } else {
      if (prevZero) out += "零";
      out += numerals[d - '0'];
      out += units[unit];
      prevZero = false;
    }
    ++unit;
  }
  // "一十" is read "十" wherever it stands: 10 → 十, 110 → 一百十.
  replaceAll(out, "一十", "十");
  return out;
}

std::string numberToLetter(int64_t n, bool upper) {
  if (n <= 0) return std::to_string(n);
  std::string out;
  char base = upper ? 'A' : 'a';
  while (n > 0) {
    --n;
    out.insert(out.begin(), char(base + n % 26));
    n /= 26;
  }
  return out;
}

std::string numberToRoman(int64_t n) {
  if (n < 1 || n > 3999) return std::to_string(n);
  static constexpr struct {
    int value;
    const char* text;
  } steps[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"},
               {50, "l"},   {40, "xl"},  {10, "x"},  {9, "ix"},   {5, "v"},   {4, "iv"},
               {1, "i"}};
  std::string out;
  for (const auto& s : steps) {
    while (n >= s.value) {
      out += s.text;
      n -= s.value;
    }
  }
  return out;
}

}  // namespace kestrin
