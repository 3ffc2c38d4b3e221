#include "backend/templates/date_text.h"

#include "backend/base/textutil.h"

namespace kestrin {

namespace {

// digitOf gives the value of an ASCII, full-width or Chinese digit, -1 for any other rune.
int digitOf(char32_t r) {
  if (r >= U'0' && r <= U'9') return int(r - U'0');
  if (r >= U'０' && r <= U'９') return int(r - U'０');
  switch (r) {
    case U'〇': case U'零': case U'○': case U'Ｏ': return 0;
    case U'一': return 1;
    case U'二': return 2;
    case U'三': return 3;
    case U'四': return 4;
    case U'五': return 5;
    case U'六': return 6;
    case U'七': return 7;
    case U'八': return 8;
    case U'九': return 9;
    default: return -1;
  }
}

// DateReader walks the date's runes, white space skipped.
struct DateReader {
  std::string_view s;
  size_t at = 0;

  char32_t peek(size_t* len = nullptr) {
    while (at < s.size()) {
      char32_t r;
      size_t n = decodeRune(s, at, r);
      if (!isSpaceRune(r)) {
        if (len) *len = n;
        return r;
      }
      at += n;
    }
    return 0;
  }
  bool take(char32_t want) {
    size_t n = 0;
    if (peek(&n) != want || want == 0) return false;
    at += n;
    return true;
  }
  // number reads a run of digits (「2026」, 「二〇二六」) or a Chinese number with 十 (「十二」,
  // 「二十五」); it gives the value and, in digits, how many digit places it has, or -1.
  int number(int& digits) {
    digits = 0;
    std::u32string runes;
    size_t n = 0;
    for (char32_t c = peek(&n); (digitOf(c) >= 0 || c == U'十') && runes.size() < 8; c = peek(&n)) {
      runes += c;
      at += n;
    }
    if (runes.empty()) return -1;
    size_t ten = runes.find(U'十');
    if (ten == std::u32string::npos) {
      int value = 0;
      for (char32_t c : runes) value = value * 10 + digitOf(c);
      digits = int(runes.size());
      return digits <= 4 ? value : -1;
    }
    // 「十」, 「十二」, 「二十」, 「二十五」: at most one rune on either side of 十.
    if (ten > 1 || runes.size() - ten > 2 || runes.find(U'十', ten + 1) != std::u32string::npos)
      return -1;
    int tens = ten == 0 ? 1 : digitOf(runes[0]);
    int ones = ten + 1 < runes.size() ? digitOf(runes[ten + 1]) : 0;
    digits = 2;
    return tens * 10 + ones;
  }
};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

}  // namespace

bool standardDateText(std::string_view value, std::string& out) {
  DateReader r{trimSpace(value)};
  int yDigits, mDigits, dDigits;
  int year = r.number(yDigits);
  if (year < 0 || yDigits != 4) return false;
  bool chinese = r.take(U'年');
  char32_t sep = 0;
  if (!chinese) {
    for (char32_t c : {U'-', U'/', U'.', U'．', U'－', U'／'})
      if (r.take(c)) {
        sep = c;
        break;
      }
    if (sep == 0) return false;
  }
  int month = r.number(mDigits);
  if (month < 1 || month > 12) return false;
  if (chinese ? !r.take(U'月') : !r.take(sep)) return false;
  int day = r.number(dDigits);
  if (day < 1 || day > daysIn(year, month)) return false;
  if (chinese) {
    if (!r.take(U'日') && !r.take(U'号')) return false;
  } else {
    (void)r.take(U'日');
  }
  if (r.peek() != 0) return false;
  out = std::to_string(year) + "年" + std::to_string(month) + "月" + std::to_string(day) + "日";
  return true;
}

std::string issueDateWarning(const FieldValues& values) {
  auto it = values.find("成文日期");
  if (it == values.end()) return "";
  std::string standard;
  if (!standardDateText(it->second, standard) || standard == trimSpace(it->second)) return "";
  return "成文日期应写作 " + standard;
}

}  // namespace kestrin
