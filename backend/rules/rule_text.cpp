#include "backend/rules/rule_text.h"

#include "backend/base/textutil.h"

namespace kestrin {

namespace {

bool isAsciiAlnum(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool isChineseDigit(char32_t c) {
  return std::u32string_view(U"〇零○Ｏ一二三四五六七八九").find(c) != std::u32string_view::npos;
}

bool isChineseCount(char32_t c) {
  return std::u32string_view(U"一二三四五六七八九十〇零").find(c) != std::u32string_view::npos;
}

size_t skipSpaces(std::u32string_view s, size_t i) {
  while (i < s.size() && isSpaceChar(s[i])) ++i;
  return i;
}

// digitsAt counts the digits (ASCII or full-width) from s[i], at most max.
size_t digitsAt(std::u32string_view s, size_t i, size_t max) {
  size_t n = 0;
  while (i + n < s.size() && n < max && digitValue(s[i + n]) >= 0) ++n;
  return n;
}

size_t chineseDate(std::u32string_view s, size_t i) {
  size_t j = i, n = 0;
  while (j < s.size() && n < 4 && isChineseDigit(s[j])) ++j, ++n;
  if (n != 4) return 0;
  j = skipSpaces(s, j);
  if (j >= s.size() || s[j] != U'年') return 0;
  for (char32_t unit : {U'月', U'日'}) {
    j = skipSpaces(s, j + 1);
    size_t k = 0;
    while (j < s.size() && k < 3 && isChineseCount(s[j])) ++j, ++k;
    if (k == 0) return 0;
    j = skipSpaces(s, j);
    if (j >= s.size() || s[j] != unit) return 0;
  }
  return j + 1 - i;
}

size_t arabicDate(std::u32string_view s, size_t i) {
  if (digitsAt(s, i, 4) != 4) return 0;
  size_t j = i + 4;
  if (j < s.size() && digitValue(s[j]) >= 0) return 0;
  size_t k = skipSpaces(s, j);
  if (k < s.size() && s[k] == U'年') {
    for (char32_t unit : {U'月', U'日'}) {
      k = skipSpaces(s, k + 1);
      size_t n = digitsAt(s, k, 2);
      if (n == 0) return 0;
      k = skipSpaces(s, k + n);
      if (k >= s.size() || s[k] != unit) return 0;
    }
    return k + 1 - i;
  }
  if (j >= s.size()) return 0;
  const char32_t sep = s[j];
  if (sep != U'-' && sep != U'.' && sep != U'/' && sep != U'－' && sep != U'．') return 0;
  size_t n = digitsAt(s, j + 1, 2);
  if (n == 0 || j + 1 + n >= s.size() || s[j + 1 + n] != sep) return 0;
  k = j + 2 + n;
  size_t m = digitsAt(s, k, 2);
  if (m == 0 || (k + m < s.size() && digitValue(s[k + m]) >= 0)) return 0;
  return k + m - i;
}

// isPageNumber reads "— 2 —", "-2-", "- 2 -", "2", "第2页" and "第 2 页 共 5 页".
bool isPageNumber(std::u32string_view text) {
  std::u32string t = withoutSpaces(text);
  auto dash = [](char32_t c) { return c == U'—' || c == U'-' || c == U'－' || c == U'–'; };
  size_t a = 0;
  while (a < t.size() && dash(t[a])) ++a;
  size_t d = digitsAt(t, a, 4);
  size_t b = a + d;
  while (b < t.size() && dash(t[b])) ++b;
  if (d > 0 && b == t.size() && (a > 0 || t.size() == d)) return true;
  if (!startsWith(t, U"第")) return false;
  size_t n = digitsAt(t, 1, 4);
  return n > 0 && t.size() > 1 + n && t[1 + n] == U'页' &&
         (t.size() == 2 + n || startsWith(std::u32string_view(t).substr(2 + n), U"共"));
}

}  // namespace

std::vector<RuleLine> splitRuleLines(std::u32string_view all) {
  std::vector<RuleLine> lines;
  size_t start = 0;
  for (size_t i = 0; i <= all.size(); ++i) {
    if (i < all.size() && all[i] != U'\n' && all[i] != U'\r' && all[i] != U'\f') continue;
    std::u32string_view raw = all.substr(start, i - start);
    RuleLine line;
    size_t a = 0, b = raw.size();
    while (a < b && isSpaceChar(raw[a])) ++a;
    while (b > a && isSpaceChar(raw[b - 1])) --b;
    line.text = raw.substr(a, b - a);
    if (!line.text.empty()) {
      line.indented = raw[0] == U'\u3000' || raw[0] == U'\t' ||
                      (raw.size() > 1 && raw[0] == U' ' && raw[1] == U' ');
      // Page numbers are short; the check stays off the long lines of the body.
      line.pageNumber = line.text.size() <= 24 && isPageNumber(line.text);
    }
    // Blank lines only part paragraphs: one of them says as much as a hundred.
    if (!(line.blank() && !lines.empty() && lines.back().blank())) lines.push_back(line);
    // "\r\n" is one break.
    if (i < all.size() && all[i] == U'\r' && i + 1 < all.size() && all[i + 1] == U'\n') ++i;
    start = i + 1;
  }
  return lines;
}

bool isSpaceChar(char32_t c) { return isSpaceRune(c); }

std::u32string trimmed(std::u32string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && isSpaceChar(s[a])) ++a;
  while (b > a && isSpaceChar(s[b - 1])) --b;
  return std::u32string(s.substr(a, b - a));
}

std::u32string withoutSpaces(std::u32string_view s) {
  std::u32string out;
  out.reserve(s.size());
  bool pendingSpace = false;
  for (char32_t c : s) {
    if (isSpaceChar(c)) {
      pendingSpace = true;
      continue;
    }
    if (pendingSpace && !out.empty() && isAsciiAlnum(out.back()) && isAsciiAlnum(c))
      out.push_back(U' ');
    pendingSpace = false;
    out.push_back(c);
  }
  return out;
}

size_t widthUnits(std::u32string_view s) {
  size_t w = 0;
  for (char32_t c : s)
    if (c != U' ') w += c < 0x80 ? 1 : 2;
  return w;
}

int digitValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return int(c - U'0');
  if (c >= U'０' && c <= U'９') return int(c - U'０');
  return -1;
}

bool isColon(char32_t c) { return c == U'：' || c == U':'; }

size_t dateLengthAt(std::u32string_view s, size_t i) {
  if (i >= s.size()) return 0;
  if (digitValue(s[i]) >= 0) return arabicDate(s, i);
  if (isChineseDigit(s[i])) return chineseDate(s, i);
  return 0;
}

size_t findDate(std::u32string_view s, size_t& len) {
  for (size_t i = 0; i < s.size(); ++i) {
    // A date starts at a digit that no other digit precedes ("12026年" holds none).
    if (i > 0 && (digitValue(s[i - 1]) >= 0 || isChineseDigit(s[i - 1]))) continue;
    if (size_t n = dateLengthAt(s, i)) {
      len = n;
      return i;
    }
  }
  len = 0;
  return std::u32string_view::npos;
}

bool isDateLine(std::u32string_view s) {
  while (!s.empty() && isSpaceChar(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpaceChar(s.back())) s.remove_suffix(1);
  return !s.empty() && dateLengthAt(s, 0) == s.size();
}

std::u32string findDocNumber(std::u32string_view s) {
  static constexpr std::u32string_view open = U"〔［[（(【", close = U"〕］]）)】";
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t kind = open.find(s[i]);
    if (kind == std::u32string_view::npos) continue;
    size_t j = skipSpaces(s, i + 1);
    if (digitsAt(s, j, 4) != 4) continue;
    j = skipSpaces(s, j + 4);
    if (j >= s.size() || close.find(s[j]) == std::u32string_view::npos) continue;
    j = skipSpaces(s, j + 1);
    if (j < s.size() && s[j] == U'第') j = skipSpaces(s, j + 1);
    size_t n = digitsAt(s, j, 5);
    if (n == 0) continue;
    j = skipSpaces(s, j + n);
    if (j >= s.size() || s[j] != U'号') continue;
    // The prefix is the run of letters before the bracket: "某政办发", "浙卫函".
    size_t b = i;
    while (b > 0 && i - b < 16 && !isSpaceChar(s[b - 1]) && !isColon(s[b - 1]) &&
           !hasSentencePunctuation(s.substr(b - 1, 1)) && s[b - 1] != U'、')
      --b;
    return withoutSpaces(s.substr(b, j + 1 - b));
  }
  return {};
}

bool isIssueNumberLine(std::u32string_view s) {
  std::u32string t = withoutSpaces(s);
  std::u32string_view v(t);
  if (!v.empty() && (v.front() == U'（' || v.front() == U'(') &&
      (v.back() == U'）' || v.back() == U')'))
    v = v.substr(1, v.size() - 2);
  if (digitsAt(v, 0, 4) == 4 && v.size() > 4 && v[4] == U'年') v.remove_prefix(5);
  if (startsWith(v, U"总")) v.remove_prefix(1);
  if (!startsWith(v, U"第")) return false;
  size_t n = digitsAt(v, 1, 5);
  if (n == 0) {
    while (1 + n < v.size() && isChineseCount(v[1 + n])) ++n;
  }
  return n > 0 && v.size() == 2 + n && (v[1 + n] == U'期' || v[1 + n] == U'号');
}

size_t listMarkerLength(std::u32string_view s) {
  if (s.empty()) return 0;
  size_t i = 0;
  if (s[0] == U'（' || s[0] == U'(') {
    i = 1;
    size_t n = digitsAt(s, i, 3);
    if (n == 0)
      while (i + n < s.size() && n < 4 && isChineseCount(s[i + n])) ++n;
    if (n == 0 || i + n >= s.size() || (s[i + n] != U'）' && s[i + n] != U')')) return 0;
    return i + n + 1;
  }
  if (s[0] == U'第') {
    size_t n = 0;
    while (1 + n < s.size() && n < 5 && (isChineseCount(s[1 + n]) || s[1 + n] == U'百')) ++n;
    if (n > 0 && 1 + n < s.size() && (s[1 + n] == U'条' || s[1 + n] == U'章')) return n + 2;
    return 0;
  }
  size_t n = digitsAt(s, 0, 3);
  if (n > 0) {
    // "2.5万元" is a number, not an item; "1．2026年方案" is an item.
    if (n < s.size() &&
        std::u32string_view(U".．、)）").find(s[n]) != std::u32string_view::npos &&
        !(s[n] == U'.' && n + 1 < s.size() && digitValue(s[n + 1]) >= 0))
      return n + 1;
    return 0;
  }
  while (n < s.size() && n < 4 && isChineseCount(s[n])) ++n;
  if (n > 0 && n < s.size() && s[n] == U'、') return n + 1;
  return 0;
}

std::u32string_view titleEnding(std::u32string_view s) {
  while (!s.empty() && isSpaceChar(s.back())) s.remove_suffix(1);
  if (!s.empty() && (s.back() == U'）' || s.back() == U')')) {
    size_t open = s.find_last_of(U"（(");
    if (open != std::u32string_view::npos && open > 0 && s.size() - open <= 12)
      s = s.substr(0, open);
  }
  while (!s.empty() && isSpaceChar(s.back())) s.remove_suffix(1);
  return s;
}

bool endsWithDocumentKind(std::u32string_view title) {
  static constexpr std::u32string_view kinds[] = {
      U"通知", U"通报", U"报告", U"请示", U"函", U"批复", U"意见", U"决定", U"公告",
      U"通告", U"纪要", U"方案", U"办法", U"规定", U"决议", U"命令", U"议案", U"公报",
      U"细则", U"要点", U"计划", U"规划", U"总结", U"条例", U"通令"};
  std::u32string_view t = titleEnding(title);
  for (std::u32string_view k : kinds)
    if (endsWith(t, k)) return true;
  return false;
}

bool hasSentencePunctuation(std::u32string_view s) {
  for (char32_t c : s)
    if (std::u32string_view(U"。，；！？,;!?").find(c) != std::u32string_view::npos) return true;
  return false;
}

bool looksLikeOrgName(std::u32string_view s) {
  std::u32string t = withoutSpaces(s);
  if (t.size() < 2 || t.size() > 40 || hasSentencePunctuation(t)) return false;
  for (char32_t c : t)
    if (isColon(c) || c == U'“' || c == U'《') return false;
  static constexpr std::u32string_view endings[] = {
      U"府", U"厅", U"局", U"委", U"会", U"院", U"部", U"办", U"室", U"中心", U"处", U"科",
      U"所", U"站", U"队", U"署", U"司", U"团", U"校", U"学", U"馆", U"社", U"组", U"镇",
      U"乡", U"村", U"区", U"街道", U"行", U"厂", U"场", U"园", U"台", U"庭", U"党委", U"支部",
      U"总队", U"办公厅", U"联合会", U"协会", U"集团", U"公司", U"医院"};
  for (std::u32string_view e : endings)
    if (endsWith(t, e)) return true;
  return false;
}

bool startsWith(std::u32string_view s, std::u32string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(std::u32string_view s, std::u32string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace kestrin
