#include <algorithm>

#include "backend/base/textutil.h"
#include "backend/text/html_entities.h"

namespace kestrin {

namespace {

// Numeric references to the C1 range mean the Windows-1252 characters there, as browsers
// have always read them.
constexpr char32_t windows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// numericReference reads "&#…" at s[i]; it returns the length consumed, or 0 when no digit
// follows (the "&" is then plain text).
size_t numericReference(std::string_view s, size_t i, std::string& out) {
  size_t j = i + 2;
  bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
  if (hex) ++j;
  size_t digitsStart = j;
  char32_t value = 0;
  for (; j < s.size(); ++j) {
    int d = hex ? hexValue(s[j]) : (s[j] >= '0' && s[j] <= '9' ? s[j] - '0' : -1);
    if (d < 0) break;
    // Saturate: any value past the last code point ends as U+FFFD, however long the digits.
    if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + char32_t(d);
  }
  if (j == digitsStart) return 0;
  if (j < s.size() && s[j] == ';') ++j;
  if (value >= 0x80 && value <= 0x9F) value = windows1252[value - 0x80];
  else if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) value = 0xFFFD;
  appendRune(out, value);
  return j - i;
}

// namedReference reads "&name" at s[i] with the longest name the table knows; it returns the
// length consumed, or 0 when no name matches.
size_t namedReference(std::string_view s, size_t i, std::string& out) {
  size_t j = i + 1;
  size_t limit = std::min(s.size(), j + htmlEntityMaxName);
  while (j < limit && isAlnum(s[j])) ++j;
  if (j < s.size() && s[j] == ';') ++j;
  std::string_view name = s.substr(i + 1, j - i - 1);
  if (name.empty()) return 0;
  if (const char* v = lookupHtmlEntity(name)) {
    out += v;
    return j - i;
  }
  // Legacy references such as "&amp" or "&copy" may stand without ";" and run straight into
  // the following letters ("&copy2024"): take the longest such name at the front.
  size_t maxLen = std::min(name.size() - 1, htmlEntityMaxBareName);
  for (size_t n = maxLen; n > 1; --n) {
    if (const char* v = lookupHtmlEntity(name.substr(0, n))) {
      out += v;
      return n + 1;
    }
  }
  return 0;
}

}  // namespace

const char* lookupHtmlEntity(std::string_view name) {
  auto table = htmlEntities();
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const HtmlEntity& e, std::string_view n) { return std::string_view(e.name) < n; });
  if (it == table.end() || std::string_view(it->name) != name) return nullptr;
  return it->value;
}

std::string unescapeHTML(std::string_view s) {
  size_t amp = s.find('&');
  if (amp == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  out.append(s.substr(0, amp));
  for (size_t i = amp; i < s.size();) {
    if (s[i] != '&') {
      size_t next = s.find('&', i);
      if (next == std::string_view::npos) next = s.size();
      out.append(s.substr(i, next - i));
      i = next;
      continue;
    }
    size_t n = 0;
    if (i + 1 < s.size() && s[i + 1] == '#') n = numericReference(s, i, out);
    else n = namedReference(s, i, out);
    if (n == 0) {
      out += '&';
      n = 1;
    }
    i += n;
  }
  return out;
}

}  // namespace kestrin
