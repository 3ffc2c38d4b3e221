// ofd_xml.h — the small pieces every XML part of an OFD package is written with: numbers in
// millimetres, boxes, colours.
#pragma once
#include <algorithm>
#include <string>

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

// plainChar tells whether c can stand in a TextCode as it is: a valid XML character that no
// reader treats as white space to be trimmed or a line break.
bool plainChar(char32_t c);

// appendEscaped appends c to s, escaped for text and attribute values.
void appendEscaped(std::string& s, char32_t c);

// escaped returns utf8 escaped for text and attribute values; C0 controls other than tab and
// line feed become spaces.
std::string escaped(const std::string& utf8);

// colorElement writes <ofd:NAME Value="r g b"/>, with Alpha when the colour is not opaque.
std::string colorElement(const char* name, const RGB& c);

}  // namespace kestrin::ofd
