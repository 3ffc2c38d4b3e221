#include "backend/ofd/ofd_device.h"

#include <poppler/UTF.h>
#include <poppler/goo/gmem.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "backend/base/log.h"

namespace kestrin::ofd {

namespace {

// spaceLike tells whether c is a space that draws nothing and readers trim.
bool spaceLike(char32_t c) { return c == ' ' || c == 0x3000 || c == 0xA0; }

// zeroWidth tells whether c is a format character of no width that joins or parts its
// neighbours: at either end of a run it joins nothing.
bool zeroWidth(char32_t c) {
  return (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF;
}

// kMaxActualText bounds the characters one span of actual text gives its glyphs.
constexpr size_t kMaxActualText = 1024;
// kMaxSpanGlyphs bounds the glyphs a span of actual text holds back; the rest keep their own
// characters.
constexpr size_t kMaxSpanGlyphs = 4096;

}  // namespace

void OfdDev::drawChar(GfxState* st, double x, double y, double dx, double dy, double originX,
                      double originY, CharCode code, int, const Unicode* u, int uLen) {
  if (aborted()) return;
  GfxFont* gf = st->getFont().get();
  if (!gf) return;
  SourceFont* sf = sourceFont(gf);
  if (!sf) return;
  PlacedGlyph g;
  g.source = sf;
  g.gid = glyphOf(*sf, code);

  double m11, m12, m21, m22;
  st->getFontTransMat(&m11, &m12, &m21, &m22);
  m11 *= st->getHorizScaling();
  m12 *= st->getHorizScaling();
  double size = std::hypot(m21, m22) * kMM;
  if (!(size > 0)) return;  // a glyph of no height shows nothing
  if (size > limits_.maxFontSizeMM) {
    error = Error::New("第 " + std::to_string(pageIndex_ + 1) + " 页的字号超出范围");
    return;
  }
  g.size = size;
  double s = size / kMM;
  TextRun& key = g.key;
  key.size = r3(size);
  key.a = m11 / s;
  key.b = m12 / s;
  key.c = -m21 / s;
  key.d = -m22 / s;
  key.identity = std::fabs(key.a - 1) < 1e-4 && std::fabs(key.b) < 1e-4 &&
                 std::fabs(key.c) < 1e-4 && std::fabs(key.d - 1) < 1e-4;
  int render = st->getRender() & 3;
  key.doFill = render == 0 || render == 2;
  key.doStroke = render == 1 || render == 2;
  key.fill = fillColor(st);
  if (key.doStroke) {
    key.stroke = strokeColor(st);
    key.lineWidth = st->getTransformedLineWidth() * kMM;
  }
  key.clip = clipBox(st);

  double det = key.a * key.d - key.b * key.c;
  if (!key.identity && std::fabs(det) < 1e-9) return;
  // own gives a point of user space in the run's own coordinates (those before its CTM).
  auto own = [&](double ux, double uy, double& ix, double& iy) {
    double px, py;
    st->transform(ux, uy, &px, &py);
    px *= kMM;
    py *= kMM;
    ix = px, iy = py;
    if (!key.identity) {
      ix = (key.d * px - key.c * py) / det;
      iy = (-key.b * px + key.a * py) / det;
    }
  };
  double endY;
  own(x - originX, y - originY, g.x, g.y);
  own(x - originX + dx, y - originY + dy, g.endX, endY);

  // Inside a span of actual text the glyph waits for the span's end, which gives the
  // characters of all its glyphs.
  if (span_.open && !span_.overflow) {
    if (span_.glyphs.size() < kMaxSpanGlyphs) {
      span_.glyphs.push_back(std::move(g));
      return;
    }
    span_.overflow = true;
    logLine("[ofd] 第 " + std::to_string(pageIndex_ + 1) +
            " 页的替代文字所含字形过多，其余字形按各自的字符写出");
  }

  // A glyph that shows several characters (uLen > 1) is written as its first character
  // with the glyph, the others with an empty glyph spread over its advance: the text stays
  // whole and every character maps to one glyph. A glyph without a character that XML carries
  // gets one of the private use area.
  std::u32string chars;
  if (uLen == 1 && plainChar(u[0])) {
    chars.push_back(u[0]);
  } else if (uLen > 1 && uLen <= 8 &&
             std::all_of(u, u + uLen, [](Unicode c) { return plainChar(c); })) {
    chars.assign(u, u + uLen);
  }
  placeGlyph(g, chars);
}

void OfdDev::placeGlyph(const PlacedGlyph& g, std::u32string_view chars) {
  size_t count = std::max<size_t>(1, chars.size());
  for (size_t k = 0; k < count; ++k) {
    char32_t c = k < chars.size() ? chars[k] : 0;
    unsigned gid = k == 0 ? g.gid : kEmptyGlyph;
    int out = -1;
    char32_t written = 0;
    if (!pickGlyph(*g.source, gid, c, out, written)) return;
    // What draws nothing at either end of a run is left out: spaces, which readers trim, and
    // joiners with an empty glyph (LibreOffice draws each joiner of an emoji sequence it cannot
    // show once more in a fallback font, at the sequence's place).
    bool blank = (spaceLike(c) && (count == 1 || k > 0)) ||
                 (zeroWidth(c) && (k > 0 || drawsNothing(*g.source, gid)));
    TextRun key = g.key;
    key.font = out;
    double cx = g.x + (g.endX - g.x) * double(k) / double(count);
    addChar(key, cx, g.y, written, blank, g.size);
  }
}

void OfdDev::beginActualText(GfxState*, const GooString* text) {
  if (span_.open) {
    ++span_.depth;  // a span inside a span: the outer one gives the text
    return;
  }
  span_ = ActualTextSpan{};
  span_.open = true;
  if (text) {
    Unicode* ucs = nullptr;
    int n = TextStringToUCS4(text->toStr(), &ucs);
    for (int i = 0; i < n && span_.text.size() < kMaxActualText; ++i)
      if (plainChar(ucs[i])) span_.text.push_back(ucs[i]);
    gfree(ucs);
  }
}

void OfdDev::endActualText(GfxState*) {
  if (!span_.open) return;
  if (span_.depth > 0) {
    --span_.depth;
    return;
  }
  finishSpan();
}

// finishSpan gives the glyphs of the span its text: one character each in order, the last
// glyph the rest; glyphs beyond the text have no character of their own.
void OfdDev::finishSpan() {
  ActualTextSpan span = std::move(span_);
  span_ = ActualTextSpan{};
  const std::u32string_view text = span.text;
  const size_t n = span.glyphs.size();
  for (size_t i = 0; i < n; ++i) {
    std::u32string_view chars;
    if (i + 1 < n) chars = i < text.size() ? text.substr(i, 1) : std::u32string_view();
    else if (i < text.size()) chars = text.substr(i);
    placeGlyph(span.glyphs[i], chars);
  }
}

// addChar appends one character to the run being collected, or closes that run and starts
// another when the character does not continue it.
void OfdDev::addChar(const TextRun& key, double ix, double iy, char32_t written, bool blank,
                     double size) {
  bool same = run_.font == key.font && run_.size == key.size && run_.identity == key.identity &&
              std::fabs(run_.a - key.a) < 1e-4 && std::fabs(run_.b - key.b) < 1e-4 &&
              std::fabs(run_.c - key.c) < 1e-4 && std::fabs(run_.d - key.d) < 1e-4 &&
              run_.fill == key.fill && run_.doFill == key.doFill &&
              run_.doStroke == key.doStroke && run_.stroke == key.stroke &&
              run_.lineWidth == key.lineWidth && run_.clip.x0 == key.clip.x0 &&
              run_.clip.y0 == key.clip.y0 && run_.clip.x1 == key.clip.x1 &&
              run_.clip.y1 == key.clip.y1 && !run_.xs.empty() &&
              std::fabs(run_.y - iy) < 0.005 && ix >= run_.xs.back() - 0.005 &&
              ix - run_.xs.back() < 3 * size && run_.xs.size() < 4000;
  if (!same) {
    flushText();
    if (blank) return;
    run_ = key;
    run_.y = iy;
    run_.xs.clear();
    run_.text.clear();
    run_.blank.clear();
  }
  run_.xs.push_back(ix);
  run_.text.push_back(written);
  run_.blank.push_back(blank);
}

bool OfdDev::beginType3Char(GfxState*, double, double, double, double, CharCode, const Unicode*,
                            int) {
  flushText();
  if (!type3Logged_) {
    logLine("[ofd] 第 " + std::to_string(pageIndex_ + 1) +
            " 页有 Type 3 字体的文字，按图形写出，不能检索");
    type3Logged_ = true;
  }
  return false;  // its glyph procedures are drawn as paths and images
}

// flushText writes the run collected so far as a TextObject.
void OfdDev::flushText() {
  TextRun r = std::move(run_);
  run_ = TextRun{};
  // What draws nothing at the end is left out, like that at the start.
  while (!r.text.empty() && r.blank.back()) {
    r.text.pop_back();
    r.xs.pop_back();
    r.blank.pop_back();
  }
  if (r.text.empty() || !countObject()) return;
  double s = r.size;
  // The glyphs' extent in the run's own coordinates, with room for any glyph of the font.
  Box own{r.xs.front() - 0.5 * s, r.y - 1.3 * s, r.xs.back() + 1.6 * s, r.y + 0.6 * s};
  Box b = own;
  if (!r.identity) {
    b = {1e300, 1e300, -1e300, -1e300};
    for (auto [x, y] : {std::pair{own.x0, own.y0}, std::pair{own.x1, own.y0},
                        std::pair{own.x0, own.y1}, std::pair{own.x1, own.y1}})
      b.add(r.a * x + r.c * y, r.b * x + r.d * y);
  }
  b = b.intersect(r.clip).intersect(page_);
  if (b.empty()) return;
  b = {r3(b.x0), r3(b.y0), r3(b.x1), r3(b.y1)};
  std::string& s1 = content_;
  s1 += "<ofd:TextObject ID=\"" + std::to_string(newID()) + "\" Boundary=\"" + boundary(b) +
        "\" Font=\"" + std::to_string(outFonts_[size_t(r.font)].id) + "\" Size=\"" +
        num(r.size) + "\"";
  if (!r.identity)
    s1 += " CTM=\"" + num(r.a) + " " + num(r.b) + " " + num(r.c) + " " + num(r.d) + " " +
          num(-b.x0) + " " + num(-b.y0) + "\"";
  if (!r.doFill) s1 += " Fill=\"false\"";
  if (r.doStroke) s1 += " Stroke=\"true\" LineWidth=\"" + num(r.lineWidth) + "\"";
  s1 += ">";
  if (r.doFill) s1 += colorElement("FillColor", r.fill);
  if (r.doStroke) s1 += colorElement("StrokeColor", r.stroke);
  double ox = r.identity ? b.x0 : 0, oy = r.identity ? b.y0 : 0;
  std::vector<double> xs(r.xs.size());
  for (size_t i = 0; i < xs.size(); ++i) xs[i] = r3(r.xs[i] - ox);
  s1 += "<ofd:TextCode X=\"" + num(xs[0]) + "\" Y=\"" + num(r3(r.y - oy)) + "\"";
  if (xs.size() > 1) {
    s1 += " DeltaX=\"";
    for (size_t i = 1; i < xs.size(); ++i) {
      if (i > 1) s1 += ' ';
      s1 += num(xs[i] - xs[i - 1]);
    }
    s1 += "\"";
  }
  s1 += ">";
  for (char32_t c : r.text) appendEscaped(s1, c);
  s1 += "</ofd:TextCode></ofd:TextObject>";
}

}  // namespace kestrin::ofd
