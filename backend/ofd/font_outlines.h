// font_outlines.h — glyph outlines of the font programs a PDF embeds (or the system font that
// stands in for one it does not embed), read with FreeType.
#pragma once
#include <memory>
#include <string>

#include "backend/base/error.h"
#include "backend/ofd/otf_write.h"

namespace kestrin {

// kMaxFontProgramBytes bounds one font program read from a PDF or from the system.
inline constexpr size_t kMaxFontProgramBytes = size_t(64) << 20;

// FontProgram is one loaded font program (TrueType, OpenType, CFF or Type 1). It owns its
// bytes and its FreeType face; it is used by one thread at a time.
class FontProgram {
 public:
  FontProgram();
  ~FontProgram();
  FontProgram(const FontProgram&) = delete;
  FontProgram& operator=(const FontProgram&) = delete;

  // load reads the program held in bytes (face faceIndex of a collection). It fails with
  // "字体程序无法读取" when FreeType cannot open it.
  Error load(std::string bytes, int faceIndex = 0);

  int glyphCount() const;
  // glyphByName returns the glyph of a PostScript glyph name, 0 when the font has none.
  unsigned glyphByName(const char* name) const;
  // glyphByCode returns the glyph of a character code through the font's own encoding
  // (its built-in encoding, a symbol cmap or its Unicode cmap, in that order), 0 for none.
  unsigned glyphByCode(unsigned code) const;
  // outline reads glyph gid scaled to 1000 units per em; a glyph outside the font is empty.
  Error outline(unsigned gid, GlyphOutline& out) const;
  // ascent and descent in 1000 units per em: the font's own line metrics, the em box (880 and
  // -120) for a program that has none (Type 1, bare CFF).
  double ascent() const;
  double descent() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrin
