// ofd_xml.h — the small pieces every XML part of an OFD package is written with: numbers in
// millimetres, boxes, colours.
#pragma once
#include <algorithm>
#include <string>
#include <string_view>

#include "backend/base/error.h"

namespace kestrin::ofd {

inline constexpr double kMM = 25.4 / 72;  // one PDF point in millimetres
inline constexpr const char* kNS = "http://www.ofdspec.org/2016";
inline constexpr const char* kXMLHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// num writes v in millimetres (or any unit) with at most three decimals, trailing zeros
// dropped; a value that is not finite is written as 0.
std::string num(double v);

// r3 rounds to the written precision, so that differences of written values are exact.
double r3(double v);

// Box is a rectangle in millimetres, y downwards.
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return !(x1 > x0 && y1 > y0); }
  Box intersect(const Box& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  void add(double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
};

// boundary writes a box as a Boundary attribute's value: "x y width height".
std::string boundary(const Box& b);

// RGB is a colour with its opacity, 0–255 each.
struct RGB {
  int r = 0, g = 0, b = 0, a = 255;
  bool operator==(const RGB& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// plainChar tells whether the package's XML carries c as it is: a character XML allows that is
// no control character (C0, DEL, C1), no surrogate and no non-character (U+FDD0–U+FDEF and the
// last two of every plane, U+FFFE and U+FFFF among them). What fails it is left out of every
// part: from names and metadata it is dropped, in page text its glyph gets a character of the
// private use area.
bool plainChar(char32_t c);

// appendEscaped appends the plain character c to s, escaped for text and attribute values.
void appendEscaped(std::string& s, char32_t c);

// escaped returns text given as UTF-8 ready for an element's text or an attribute's value: an
// invalid byte becomes U+FFFD, what plainChar refuses is dropped, & < > " are escaped. Every
// name and metadata text the writer puts into the package goes through it.
std::string escaped(std::string_view utf8);

// checkPart parses one XML part of the package and fails with "部件 NAME 不是正确的 XML（第 N
// 行）" when it is not well-formed; the parser's own words go to the log.
Error checkPart(const std::string& name, const std::string& xml);

// colorElement writes <ofd:NAME Value="r g b"/>, with Alpha when the colour is not opaque.
std::string colorElement(const char* name, const RGB& c);

}  // namespace kestrin::ofd
