#include "backend/ofd/ofd_xml.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "backend/base/textutil.h"

namespace kestrin::ofd {

std::string num(double v) {
  if (!std::isfinite(v)) v = 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

double r3(double v) { return std::round(v * 1000) / 1000; }

std::string boundary(const Box& b) {
  return num(b.x0) + " " + num(b.y0) + " " + num(b.x1 - b.x0) + " " + num(b.y1 - b.y0);
}

bool plainChar(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return false;
  if (c >= 0xD800 && c < 0xE000) return false;
  if (c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF) return false;
  return true;
}

void appendEscaped(std::string& s, char32_t c) {
  switch (c) {
    case '&': s += "&amp;"; break;
    case '<': s += "&lt;"; break;
    case '>': s += "&gt;"; break;
    case '"': s += "&quot;"; break;
    default: appendRune(s, c);
  }
}

std::string escaped(const std::string& utf8) {
  std::string s;
  for (char c : utf8) {
    if (c == '&') s += "&amp;";
    else if (c == '<') s += "&lt;";
    else if (c == '>') s += "&gt;";
    else if (c == '"') s += "&quot;";
    else if (uint8_t(c) < 0x20 && c != '\t' && c != '\n') s += ' ';
    else s.push_back(c);
  }
  return s;
}

std::string colorElement(const char* name, const RGB& c) {
  std::string s = std::string("<ofd:") + name + " Value=\"" + std::to_string(c.r) + " " +
                  std::to_string(c.g) + " " + std::to_string(c.b) + "\"";
  if (c.a != 255) s += " Alpha=\"" + std::to_string(c.a) + "\"";
  return s + "/>";
}

}  // namespace kestrin::ofd
