// ofd_fonts.h — the fonts of an OFD package made from those of a PDF: each font program of the
// PDF, read once, and the fonts written from it, each with just the glyphs drawn and a cmap
// from the characters of the text to those glyphs.
#pragma once
#include <poppler/CharTypes.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/base/error.h"
#include "backend/ofd/font_outlines.h"

class GfxFont;
class XRef;

namespace kestrin::ofd {

// kEmptyGlyph stands for a glyph that draws nothing: the second and further characters of a
// glyph that shows several (a ligature such as "fi", LibreOffice's one glyph for "——").
inline constexpr unsigned kEmptyGlyph = 0xFFFFFFFF;

// SourceFont is one font program of the PDF and the map from its character codes to its glyphs.
struct SourceFont {
  std::string name;       // without a subset prefix
  Error error;            // why the program could not be read
  FontProgram program;
  std::vector<int> codeToGID;  // empty: the code is the glyph
  bool byName = false;         // simple Type 1 or CFF font: glyphs by the encoding's names
  std::vector<std::string> names;
  std::vector<int> variants;   // the written fonts made of this one, in the order made
  std::unordered_map<unsigned, bool> empty;  // whether a glyph has no outline, as looked up
};

// OutFont is one font written into the package: a part of a source font's glyphs with its own
// cmap.
struct OutFont {
  int id = 0;
  SourceFont* source = nullptr;
  std::vector<unsigned> glyphs = {0};             // written glyph → source glyph
  std::unordered_map<unsigned, uint16_t> glyphOf;  // source glyph → written glyph
  std::unordered_map<char32_t, uint16_t> cmap;
  std::unordered_map<unsigned, char32_t> privateChar;  // source glyph → private character
  char32_t nextPrivate = 0xE000;
};

// loadSourceFont reads the program of a PDF font (the embedded one, or the system's stand-in
// for one not embedded) and its map from codes to glyphs; a failure is kept in its error.
std::unique_ptr<SourceFont> loadSourceFont(GfxFont* gf, XRef* xref);

// glyphOf returns the glyph that code draws in sf, 0 for none.
unsigned glyphOf(const SourceFont& sf, CharCode code);

// drawsNothing tells whether glyph gid of sf has no outline (kEmptyGlyph included).
bool drawsNothing(SourceFont& sf, unsigned gid);

// addGlyph returns the written glyph of source glyph gid in f, adding it when it is new.
uint16_t addGlyph(OutFont& f, unsigned gid);

}  // namespace kestrin::ofd
