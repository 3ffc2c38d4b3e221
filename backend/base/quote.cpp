#include "backend/base/quote.h"

#include <cstdio>

#include "backend/base/textutil.h"

namespace kestrin {

namespace {

// Format characters and separators are printed escaped: they are invisible in a log line but
// change what a model name or URL means.
bool invisibleRune(char32_t r) {
  if (r >= 0x80 && r < 0xA0) return true;
  if (r != ' ' && isSpaceRune(r)) return true;
  return r == 0xAD || (r >= 0x200B && r <= 0x200F) || (r >= 0x202A && r <= 0x202E) ||
         (r >= 0x2060 && r <= 0x206F) || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB);
}

}  // namespace

std::string quoteText(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  char buf[16];
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t n = decodeRune(s, i, r);
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (r == 0xFFFD && n == 1 && c >= 0x80) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else if (r < 0x80) {
      switch (r) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < 0x20 || r == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(r));
            out += buf;
          } else {
            out += char(r);
          }
      }
    } else if (invisibleRune(r)) {
      std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(r));
      out += buf;
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out += '"';
  return out;
}

}  // namespace kestrin
