// otf_write.h — a small OpenType font (CFF outlines) written from glyph outlines, with a
// Unicode cmap: the embedded fonts of an OFD package.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "backend/base/error.h"

namespace kestrin {

// OutlinePoint is one step of a glyph's outline in units of 1/1000 em, y upwards:
// a move to (x, y), a line to (x, y), or a cubic curve to (x, y) over two control points.
struct OutlineStep {
  enum Kind : uint8_t { Move, Line, Cubic } kind = Move;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // control points of a Cubic
  double x = 0, y = 0;
};

// GlyphOutline is one glyph: its contours (each begins with a Move and is closed implicitly)
// and its advance width.
struct GlyphOutline {
  std::vector<OutlineStep> steps;
  double advance = 0;
};

// OpenTypeFont is what writeOpenTypeFont needs: the names, the glyphs (glyph 0 is .notdef)
// and the characters each glyph shows (at most one glyph a character).
struct OpenTypeFont {
  std::string familyName;      // ASCII letters, digits and '-' only in the PostScript name
  std::vector<GlyphOutline> glyphs;
  std::vector<std::pair<char32_t, uint16_t>> cmap;  // character → glyph, any order
  double ascent = 880, descent = -120;               // in 1/1000 em
  int64_t created = 0;  // creation and modification time, seconds since 1970-01-01 UTC
};

// kMaxFontGlyphs bounds the glyphs of one written font (the CFF and cmap limits lie above).
inline constexpr size_t kMaxFontGlyphs = 65000;

// writeOpenTypeFont writes font as an OpenType file with CFF outlines and the tables
// head, hhea, hmtx, maxp, name, OS/2, post and cmap (formats 4 and 12). It fails for no
// glyphs, too many glyphs or a character mapped twice.
Error writeOpenTypeFont(const OpenTypeFont& font, std::string& out);

}  // namespace kestrin
