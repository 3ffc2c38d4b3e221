#include "backend/text/doc_numbering.h"

#include <re2/re2.h>

#include <cctype>
#include <cstdint>

#include "backend/base/textutil.h"
#include "backend/base/xml_namespaces.h"
#include "backend/base/xml_regex.h"
#include "backend/text/doc_extract.h"
#include "backend/text/html_entities.h"
#include "backend/text/symbol_fonts.h"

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
  static const RE2 re(R"re(<w:lvlText\s+[^>]*w:val="([^"]*)")re", bytewise());
  return re;
}
const RE2& lvlRestartRe() {
  static const RE2 re(R"re(<w:lvlRestart\s+[^>]*w:val="(\d+)")re", bytewise());
  return re;
}
const RE2& isLglRe() {
  static const RE2 re(R"re(<w:isLgl\b([^>]*)>)re", bytewise());
  return re;
}
const RE2& numStyleLinkRe() {
  static const RE2 re(R"re(<w:numStyleLink\s+[^>]*w:val="([^"]+)")re", bytewise());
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
const RE2& lvlOverrideRe() {
  static const RE2 re(
      R"re((?s)<w:lvlOverride\s+[^>]*w:ilvl="(\d+)"[^>/]*>(.*?)</w:lvlOverride>)re", bytewise());
  return re;
}
const RE2& startOverrideRe() {
  static const RE2 re(R"re(<w:startOverride\s+[^>]*w:val="(\d+)")re", bytewise());
  return re;
}
const RE2& styleRe() {
  static const RE2 re(R"re((?s)<w:style\b([^>]*)>(.*?)</w:style>)re", bytewise());
  return re;
}
const RE2& styleIdRe() {
  static const RE2 re(R"re(w:styleId="([^"]*)")re", bytewise());
  return re;
}
const RE2& styleTypeRe() {
  static const RE2 re(R"re(w:type="([^"]*)")re", bytewise());
  return re;
}
const RE2& styleDefaultRe() {
  static const RE2 re(R"re(w:default="(1|true|on)")re", bytewise());
  return re;
}
const RE2& basedOnRe() {
  static const RE2 re(R"re(<w:basedOn\s+[^>]*w:val="([^"]*)")re", bytewise());
  return re;
}
const RE2& styleNumPrRe() {
  static const RE2 re(R"re((?s)<w:numPr[^>]*>(.*?)</w:numPr>)re", bytewise());
  return re;
}
const RE2& numIdValRe() {
  static const RE2 re(R"re(<w:numId\s+[^>]*w:val="(\d+)")re", bytewise());
  return re;
}
const RE2& ilvlValRe() {
  static const RE2 re(R"re(<w:ilvl\s+[^>]*w:val="(\d+)")re", bytewise());
  return re;
}

// A flag element is on unless its value says off.
bool flagOn(re2::StringPiece attrs) {
  static const RE2 off(R"re(w:val="(0|false|off)")re", bytewise());
  return !RE2::PartialMatch(attrs, off);
}

const RE2& levelFontRe() {
  static const RE2 re(R"re(<w:rFonts\s+[^>]*w:ascii="([^"]+)")re", bytewise());
  return re;
}

// inFont writes the characters of a symbol font's private-use codes (a bullet of Symbol or
// Wingdings, stored as U+F0B7) as the characters that font shows; one without a known
// character is left out. A bullet keeps a sign: where none of its private-use characters
// is known (an unusual symbol font, or none named), it shows "•", as LibreOffice draws a
// bullet there.
std::string inFont(const std::string& text, std::string_view font, bool bullet) {
  std::string out;
  bool unknown = false;
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    size_t n = decodeRune(text, i, c);
    const bool symbolCode = c >= 0xF020 && c <= 0xF0FF;
    if (symbolCode || (bullet && c >= 0xE000 && c <= 0xF8FF)) {
      char32_t shown = symbolCode ? symbolFontChar(font, c) : 0;
      if (shown) appendRune(out, shown);
      else unknown = true;
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  if (bullet && unknown && trimSpace(out).empty()) return "•";
  return out;
}

numberingLevel parseLevel(re2::StringPiece body) {
  numberingLevel level;
  re2::StringPiece value;
  int64_t n = 0;
  // A level without a start counts from 0, the file format's default.
  if (RE2::PartialMatch(body, startRe(), &value) && parseDecimalID(value, n)) level.start = n;
  if (RE2::PartialMatch(body, numFmtRe(), &value)) level.numFmt = std::string(value);
  // The level text is an attribute value: "&gt;" in it is a ">" on the page. An empty one
  // shows no label.
  if (RE2::PartialMatch(body, lvlTextRe(), &value))
    level.lvlText = unescapeHTML(std::string_view(value.data(), value.size()));
  const bool bullet = level.numFmt == "bullet";
  if (RE2::PartialMatch(body, levelFontRe(), &value))
    level.lvlText = inFont(level.lvlText, unescapeHTML(std::string_view(value.data(), value.size())), bullet);
  else if (bullet)
    level.lvlText = inFont(level.lvlText, "", bullet);
  if (RE2::PartialMatch(body, lvlRestartRe(), &value) && parseDecimalID(value, n)) level.restart = n;
  if (RE2::PartialMatch(body, isLglRe(), &value)) level.legal = flagOn(value);
  return level;
}

// Numerals of the Chinese counting styles: the zero mark, the digits, the units of ten,
// hundred and thousand, and the mark of ten thousand.
struct countingStyle {
  const char* digits[10];
  const char* units[3];
  const char* tenThousand;
  bool tenAlone;  // 10 to 19 begin with the unit alone (十一), not with one (壹拾壹)
};

constexpr countingStyle plainCounting = {
    {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"}, {"十", "百", "千"}, "万", true};
constexpr countingStyle legalSimplified = {
    {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"}, {"拾", "佰", "仟"}, "万", false};
constexpr countingStyle legalTraditional = {
    {"零", "壹", "貳", "參", "肆", "伍", "陸", "柒", "捌", "玖"}, {"拾", "佰", "仟"}, "萬", false};

// countedSection writes 1…9999 in a counting style; a zero between digits is read once.
std::string countedSection(int64_t n, const countingStyle& style, bool leading) {
  std::string out;
  bool zero = false;
  for (int place = 3; place >= 0; --place) {
    int64_t divisor = place == 3 ? 1000 : place == 2 ? 100 : place == 1 ? 10 : 1;
    int d = int(n / divisor % 10);
    if (d == 0) {
      zero = zero || !out.empty();
      continue;
    }
    if (zero) out += style.digits[0];
    zero = false;
    if (!(place == 1 && d == 1 && out.empty() && leading && style.tenAlone)) out += style.digits[d];
    if (place > 0) out += style.units[place - 1];
  }
  return out;
}

// countedNumber writes 1…99 999 999 in a counting style; other numbers in decimal digits.
std::string countedNumber(int64_t n, const countingStyle& style) {
  if (n < 1 || n > 99999999) return std::to_string(n);
  if (n < 10000) return countedSection(n, style, true);
  std::string out = countedSection(n / 10000, style, true) + style.tenThousand;
  int64_t low = n % 10000;
  if (low == 0) return out;
  if (low < 1000) out += style.digits[0];
  return out + countedSection(low, style, false);
}

// japaneseCounting writes 十, 百 without a one before them and no zeros (101 → 百一), as
// Word's Japanese counting does; 千 keeps its one.
std::string japaneseSection(int64_t n) {
  static constexpr const char* digits[] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  static constexpr const char* units[] = {"", "十", "百", "千"};
  std::string out;
  for (int place = 3; place >= 0; --place) {
    int64_t divisor = place == 3 ? 1000 : place == 2 ? 100 : place == 1 ? 10 : 1;
    int d = int(n / divisor % 10);
    if (d == 0) continue;
    if (!(d == 1 && (place == 1 || place == 2))) out += digits[d];
    out += units[place];
  }
  return out;
}

std::string japaneseCounting(int64_t n) {
  if (n < 1 || n > 99999999) return std::to_string(n);
  if (n < 10000) return japaneseSection(n);
  return japaneseSection(n / 10000) + "万" + japaneseSection(n % 10000);
}

// digitByDigit writes each decimal digit as an ideograph, zero as the given mark.
std::string digitByDigit(int64_t n, const char* zero) {
  static constexpr const char* digits[] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  if (n < 1) return std::to_string(n);
  std::string out;
  for (char c : std::to_string(n)) out += c == '0' ? zero : digits[c - '0'];
  return out;
}

// cycled writes n as the ((n-1) mod size)-th sign of a cycle (甲乙丙…, 子丑寅…).
std::string cycled(int64_t n, const char* const* signs, int64_t size) {
  if (n < 1) return std::to_string(n);
  return signs[(n - 1) % size];
}

// enclosed writes 1…count as the signs from first on (①②③…); other numbers in digits.
std::string enclosed(int64_t n, char32_t first, int64_t count) {
  if (n < 1 || n > count) return std::to_string(n);
  std::string out;
  appendRune(out, first + char32_t(n - 1));
  return out;
}

std::string fullWidth(int64_t n) {
  std::string out;
  for (char c : std::to_string(n)) appendRune(out, c == '-' ? U'－' : U'０' + char32_t(c - '0'));
  return out;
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
    re2::StringPiece levelRest = body, ilvl, levelBody, link;
    while (RE2::FindAndConsume(&levelRest, lvlRe(), &ilvl, &levelBody)) {
      int64_t index = 0;
      if (parseDecimalID(ilvl, index)) def.levels[index] = parseLevel(levelBody);
    }
    if (RE2::PartialMatch(body, numStyleLinkRe(), &link)) def.numStyleLink = std::string(link);
    state.abstractNums[def.id] = std::move(def);
  }

  rest = re2::StringPiece(numberingXml.data(), numberingXml.size());
  while (RE2::FindAndConsume(&rest, numRe(), &id, &body)) {
    int64_t numID = 0, absID = 0;
    re2::StringPiece absText;
    if (!parseDecimalID(id, numID)) continue;
    if (!RE2::PartialMatch(body, abstractNumIdRe(), &absText) || !parseDecimalID(absText, absID))
      continue;
    state.nums[numID] = absID;
    std::map<int64_t, levelOverride> levels;
    re2::StringPiece overrideRest = body, ilvl, overrideBody, value, levelBody;
    while (RE2::FindAndConsume(&overrideRest, lvlOverrideRe(), &ilvl, &overrideBody)) {
      int64_t index = 0, start = 0;
      if (!parseDecimalID(ilvl, index)) continue;
      levelOverride o;
      if (RE2::PartialMatch(overrideBody, startOverrideRe(), &value) && parseDecimalID(value, start)) {
        o.hasStart = true;
        o.start = start;
      }
      if (RE2::PartialMatch(overrideBody, lvlRe(), &value, &levelBody)) {
        o.hasLevel = true;
        o.level = parseLevel(levelBody);
      }
      levels[index] = o;
    }
    if (levels.empty()) state.overrides.erase(numID);
    else state.overrides[numID] = std::move(levels);
  }
  return state;
}

void parseStyles(docxNumbering& numbering, std::string_view stylesXml) {
  re2::StringPiece rest(stylesXml.data(), stylesXml.size()), attrs, body, value, numPr;
  while (RE2::FindAndConsume(&rest, styleRe(), &attrs, &body)) {
    re2::StringPiece id, type;
    if (!RE2::PartialMatch(attrs, styleIdRe(), &id)) continue;
    RE2::PartialMatch(attrs, styleTypeRe(), &type);
    if (type != "paragraph" && type != "numbering") continue;
    styleNumbering s;
    if (RE2::PartialMatch(body, basedOnRe(), &value)) s.basedOn = std::string(value);
    if (RE2::PartialMatch(body, styleNumPrRe(), &numPr)) {
      int64_t n = 0;
      if (RE2::PartialMatch(numPr, numIdValRe(), &value) && parseDecimalID(value, n)) {
        s.hasNumID = true;
        s.numID = n;
      }
      if (RE2::PartialMatch(numPr, ilvlValRe(), &value) && parseDecimalID(value, n)) {
        s.hasIlvl = true;
        s.ilvl = n;
      }
    }
    std::string key(id);
    if (type == "paragraph" && numbering.defaultParagraphStyle.empty() &&
        RE2::PartialMatch(attrs, styleDefaultRe()))
      numbering.defaultParagraphStyle = key;
    numbering.styles[key] = std::move(s);
  }
}

docxNumbering newDocxNumbering(const ZipArchive& zr, const std::string& numberingPart,
                               const std::string& stylesPart) {
  std::string xml;
  docxNumbering state;
  if (!readZipFile(zr, numberingPart, xml))
    state = parseNumbering(hasUsualPrefixes(xml) ? xml : withUsualPrefixes(xml));
  if (!readZipFile(zr, stylesPart, xml))
    parseStyles(state, hasUsualPrefixes(xml) ? xml : withUsualPrefixes(xml));
  return state;
}

bool docxNumbering::styleNumPr(std::string_view styleID, int64_t& numID, int64_t& ilvl,
                               bool& hasIlvl) const {
  std::string_view id = styleID.empty() ? std::string_view(defaultParagraphStyle) : styleID;
  bool hasNum = false;
  hasIlvl = false;
  // Chains of basedOn are short in real documents; the bound also ends a cycle.
  for (int step = 0; step < 32 && !id.empty(); ++step) {
    auto it = styles.find(id);
    if (it == styles.end()) break;
    const styleNumbering& s = it->second;
    if (!hasNum && s.hasNumID) {
      hasNum = true;
      numID = s.numID;
    }
    if (!hasIlvl && s.hasIlvl) {
      hasIlvl = true;
      ilvl = s.ilvl;
    }
    if (hasNum && hasIlvl) break;
    id = s.basedOn;
  }
  return hasNum;
}

std::string docxNumbering::nextNumberText(int64_t numID, int64_t ilvl) {
  if (numID == 0 || overBudget) return "";
  auto num = nums.find(numID);
  if (num == nums.end()) return "";
  // A definition that only links to a numbering style takes the levels of the list that style
  // names; the links are followed a few times at most, which also ends a cycle.
  auto def = abstractNums.find(num->second);
  for (int hop = 0; hop < 4 && def != abstractNums.end() && def->second.levels.empty() &&
                    !def->second.numStyleLink.empty();
       ++hop) {
    int64_t linkedNum = 0, linkedIlvl = 0;
    bool hasIlvl = false;
    if (!styleNumPr(def->second.numStyleLink, linkedNum, linkedIlvl, hasIlvl)) break;
    auto linked = nums.find(linkedNum);
    if (linked == nums.end()) break;
    def = abstractNums.find(linked->second);
  }
  if (def == abstractNums.end()) return "";
  const int64_t list = def->first;
  const std::map<int64_t, levelOverride>* instance = nullptr;
  if (auto o = overrides.find(numID); o != overrides.end()) instance = &o->second;

  auto levelOf = [&](int64_t k) -> const numberingLevel* {
    if (instance) {
      auto o = instance->find(k);
      if (o != instance->end() && o->second.hasLevel) return &o->second.level;
    }
    auto l = def->second.levels.find(k);
    return l == def->second.levels.end() ? nullptr : &l->second;
  };
  auto startOf = [&](int64_t k, const numberingLevel& level) {
    if (instance) {
      auto o = instance->find(k);
      if (o != instance->end() && o->second.hasStart) return o->second.start;
    }
    return level.start;
  };

  const numberingLevel* level = levelOf(ilvl);
  if (!level) return "";
  // The first paragraph of an instance that overrides a level's start starts that level of
  // the list again, from the instance's start; later paragraphs of any instance go on from it.
  if (referenced.insert(numID).second && instance) {
    for (const auto& [k, o] : *instance)
      if (o.hasStart) counters.erase(counterKey{list, k});
  }
  auto [counter, first] = counters.try_emplace(counterKey{list, ilvl}, startOf(ilvl, *level));
  if (!first && counter->second < INT64_MAX) ++counter->second;
  int64_t current = counter->second;

  // Using this level starts the deeper ones again: a level without lvlRestart (or with one
  // that names no higher level) after any higher level, one with 0 never, one with n after
  // level n-1 or a higher one.
  for (auto it = counters.upper_bound(counterKey{list, ilvl});
       it != counters.end() && it->first.abstractID == list;) {
    const numberingLevel* deeper = levelOf(it->first.ilvl);
    int64_t r = deeper ? deeper->restart : -1;
    bool restart = r < 0 || r - 1 >= it->first.ilvl || (r > 0 && ilvl < r);
    it = restart ? counters.erase(it) : std::next(it);
  }

  // A level in the format "none" shows no label, whatever its text; it still counts.
  if (level->numFmt == "none") return "";
  std::string text;
  const std::string& pattern = level->lvlText;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    const numberingLevel* shown = nullptr;
    int64_t k = 0;
    if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
      k = pattern[i + 1] - '1';
      shown = levelOf(k);
    }
    if (!shown) {
      text += c;
    } else {
      int64_t value = current;
      if (k != ilvl) {
        auto used = counters.find(counterKey{list, k});
        value = used != counters.end() ? used->second : startOf(k, *shown);
      }
      text += formatNumbering(value, level->legal ? std::string_view("decimal") : shown->numFmt);
      ++i;
    }
    if (text.size() > textBudget) {
      overBudget = true;
      return "";
    }
  }
  textBudget -= text.size();
  return text;
}

std::string formatNumbering(int64_t n, std::string_view numFmt) {
  if (numFmt == "none") return "";
  if (numFmt == "decimalZero") {
    std::string digits = std::to_string(n);
    if (n >= 0 && n < 10) digits.insert(digits.begin(), '0');
    return digits;
  }
  if (numFmt == "ordinal") return std::to_string(n) + ".";
  if (numFmt == "lowerRoman") return numberToRoman(n);
  if (numFmt == "upperRoman") {
    std::string s = numberToRoman(n);
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  if (numFmt == "lowerLetter") return numberToLetter(n, false);
  if (numFmt == "upperLetter") return numberToLetter(n, true);
  // Word writes 一 to 九十九 by counting and larger numbers digit by digit (一○○).
  if (numFmt == "chineseCounting")
    return n >= 100 ? digitByDigit(n, "○") : countedNumber(n, plainCounting);
  if (numFmt == "chineseCountingThousand") return countedNumber(n, plainCounting);
  if (numFmt == "chineseLegalSimplified") return countedNumber(n, legalSimplified);
  if (numFmt == "ideographLegalTraditional") return countedNumber(n, legalTraditional);
  if (numFmt == "japaneseCounting") return japaneseCounting(n);
  if (numFmt == "ideographDigital") return digitByDigit(n, "〇");
  if (numFmt == "taiwaneseCounting" || numFmt == "taiwaneseCountingThousand")
    return numberToChinese(n);
  if (numFmt == "ideographTraditional") {
    static constexpr const char* stems[] = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬", "癸"};
    return cycled(n, stems, 10);
  }
  if (numFmt == "ideographZodiac") {
    static constexpr const char* branches[] = {"子", "丑", "寅", "卯", "辰", "巳",
                                                "午", "未", "申", "酉", "戌", "亥"};
    return cycled(n, branches, 12);
  }
  if (numFmt == "decimalEnclosedCircle" || numFmt == "decimalEnclosedCircleChinese")
    return enclosed(n, U'①', 20);
  if (numFmt == "decimalEnclosedFullstop") return enclosed(n, U'⒈', 20);
  if (numFmt == "decimalEnclosedParen") return enclosed(n, U'⑴', 20);
  if (numFmt == "ideographEnclosedCircle") return enclosed(n, U'㈠', 10);
  if (numFmt == "decimalFullWidth" || numFmt == "decimalFullWidth2") return fullWidth(n);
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
