#include "backend/ofd/font_outlines.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace kestrin {

struct FontProgram::Impl {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  std::string bytes;  // FreeType reads the face from these bytes while it is open
  double scale = 1;   // font units → 1/1000 em

  ~Impl() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

FontProgram::FontProgram() : impl_(std::make_unique<Impl>()) {}
FontProgram::~FontProgram() = default;

Error FontProgram::load(std::string bytes, int faceIndex) {
  impl_ = std::make_unique<Impl>();
  if (bytes.size() > kMaxFontProgramBytes) return Error::New("字体程序过大");
  if (FT_Init_FreeType(&impl_->lib)) return Error::New("字体库无法初始化");
  impl_->bytes = std::move(bytes);
  if (FT_New_Memory_Face(impl_->lib, reinterpret_cast<const FT_Byte*>(impl_->bytes.data()),
                         FT_Long(impl_->bytes.size()), faceIndex, &impl_->face) ||
      impl_->face->units_per_EM == 0) {
    if (impl_->face) FT_Done_Face(impl_->face);
    impl_->face = nullptr;
    return Error::New("字体程序无法读取");
  }
  impl_->scale = 1000.0 / impl_->face->units_per_EM;
  return {};
}

int FontProgram::glyphCount() const { return impl_->face ? int(impl_->face->num_glyphs) : 0; }

unsigned FontProgram::glyphByName(const char* name) const {
  if (!impl_->face || !name || !FT_HAS_GLYPH_NAMES(impl_->face)) return 0;
  return FT_Get_Name_Index(impl_->face, name);
}

unsigned FontProgram::glyphByCode(unsigned code) const {
  FT_Face f = impl_->face;
  if (!f) return 0;
  for (FT_Encoding enc : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD, FT_ENCODING_MS_SYMBOL,
                          FT_ENCODING_APPLE_ROMAN, FT_ENCODING_UNICODE}) {
    if (FT_Select_Charmap(f, enc)) continue;
    FT_UInt gid = FT_Get_Char_Index(f, code);
    // A symbol cmap often maps the codes from 0xF000 on.
    if (!gid && enc == FT_ENCODING_MS_SYMBOL) gid = FT_Get_Char_Index(f, 0xF000 + code);
    if (gid) return gid;
  }
  return 0;
}

// A Type 1 or bare CFF program has no line metrics: FreeType reports the whole font's bounding
// box instead (for the CJK faces nearly three em from top to bottom), and a written font that
// claimed it would give every line a box that swallows its neighbours. Those get the em box.
namespace {
bool hasLineMetrics(FT_Face f) { return f && FT_IS_SFNT(f); }
}  // namespace

double FontProgram::ascent() const {
  return hasLineMetrics(impl_->face) ? impl_->face->ascender * impl_->scale : 880;
}
double FontProgram::descent() const {
  return hasLineMetrics(impl_->face) ? impl_->face->descender * impl_->scale : -120;
}

namespace {

struct Walk {
  GlyphOutline* out;
  double scale;
  double lastX = 0, lastY = 0;
  void add(OutlineStep::Kind k, double x1, double y1, double x2, double y2, double x, double y) {
    out->steps.push_back({k, x1 * scale, y1 * scale, x2 * scale, y2 * scale, x * scale, y * scale});
    lastX = x;
    lastY = y;
  }
};

int moveTo(const FT_Vector* to, void* user) {
  auto* w = static_cast<Walk*>(user);
  w->add(OutlineStep::Move, 0, 0, 0, 0, double(to->x), double(to->y));
  return 0;
}
int lineTo(const FT_Vector* to, void* user) {
  auto* w = static_cast<Walk*>(user);
  w->add(OutlineStep::Line, 0, 0, 0, 0, double(to->x), double(to->y));
  return 0;
}
// A quadratic segment is a cubic one with its control points two thirds of the way to the
// quadratic's control point: the same curve exactly.
int conicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* w = static_cast<Walk*>(user);
  double x0 = w->lastX, y0 = w->lastY, cx = double(c->x), cy = double(c->y);
  double x = double(to->x), y = double(to->y);
  w->add(OutlineStep::Cubic, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0),
         x + 2.0 / 3 * (cx - x), y + 2.0 / 3 * (cy - y), x, y);
  return 0;
}
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* w = static_cast<Walk*>(user);
  w->add(OutlineStep::Cubic, double(c1->x), double(c1->y), double(c2->x), double(c2->y),
         double(to->x), double(to->y));
  return 0;
}

}  // namespace

Error FontProgram::outline(unsigned gid, GlyphOutline& out) const {
  out = {};
  FT_Face f = impl_->face;
  if (!f || gid >= unsigned(f->num_glyphs)) return {};
  if (FT_Load_Glyph(f, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
    return Error::New("字形 " + std::to_string(gid) + " 无法读取");
  out.advance = double(f->glyph->metrics.horiAdvance) * impl_->scale;
  if (f->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return {};
  FT_Outline_Funcs funcs{};
  funcs.move_to = moveTo;
  funcs.line_to = lineTo;
  funcs.conic_to = conicTo;
  funcs.cubic_to = cubicTo;
  Walk w{&out, impl_->scale};
  if (FT_Outline_Decompose(&f->glyph->outline, &funcs, &w))
    return Error::New("字形 " + std::to_string(gid) + " 的轮廓无法读取");
  return {};
}

}  // namespace kestrin
