#include "backend/ofd/ofd_writer.h"

#include <poppler/GfxFont.h>
#include <poppler/GfxState.h>
#include <poppler/OutputDev.h>
#include <poppler/PDFDoc.h>
#include <poppler/Stream.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <poppler/fofi/FoFiTrueType.h>
#include <poppler/fofi/FoFiType1C.h>
#include <poppler/goo/gmem.h>

#include <algorithm>
#include <array>
#include <optional>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include <openssl/rand.h>

#include "backend/base/fsutil.h"
#include "backend/base/log.h"
#include "backend/base/pngio.h"
#include "backend/base/textutil.h"
#include "backend/base/zipio.h"
#include "backend/ofd/font_outlines.h"
#include "backend/ofd/otf_write.h"
#include "backend/office/pdfpages.h"

namespace kestrin {
namespace {

constexpr double kMM = 25.4 / 72;  // one PDF point in millimetres
constexpr const char* kNS = "http://www.ofdspec.org/2016";
constexpr double kRasterDPI = 200;  // areas drawn as images
// kEmptyGlyph stands for a glyph that draws nothing: the second and further characters of a
// glyph that shows several (a ligature such as "fi", LibreOffice's one glyph for "——").
constexpr unsigned kEmptyGlyph = 0xFFFFFFFF;

// num writes v in millimetres (or any unit) with at most three decimals, trailing zeros
// dropped.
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

// r3 rounds to the written precision, so that differences of written values are exact.
double r3(double v) { return std::round(v * 1000) / 1000; }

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

// A character that can stand in a TextCode as it is: a valid XML character that no reader
// treats as white space to be trimmed or a line break.
bool plainChar(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return false;
  if (c >= 0xD800 && c < 0xE000) return false;
  if (c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF) return false;
  return true;
}

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // millimetres, y downwards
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

std::string boundary(const Box& b) {
  return num(b.x0) + " " + num(b.y0) + " " + num(b.x1 - b.x0) + " " + num(b.y1 - b.y0);
}

struct RGB {
  int r = 0, g = 0, b = 0, a = 255;
  bool operator==(const RGB& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

std::string colorElement(const char* name, const RGB& c) {
  std::string s = std::string("<ofd:") + name + " Value=\"" + std::to_string(c.r) + " " +
                  std::to_string(c.g) + " " + std::to_string(c.b) + "\"";
  if (c.a != 255) s += " Alpha=\"" + std::to_string(c.a) + "\"";
  return s + "/>";
}

RGB fillColor(GfxState* st) {
  GfxRGB rgb;
  st->getFillRGB(&rgb);
  return {colToByte(rgb.r), colToByte(rgb.g), colToByte(rgb.b),
          int(std::lround(std::clamp(st->getFillOpacity(), 0.0, 1.0) * 255))};
}

RGB strokeColor(GfxState* st) {
  GfxRGB rgb;
  st->getStrokeRGB(&rgb);
  return {colToByte(rgb.r), colToByte(rgb.g), colToByte(rgb.b),
          int(std::lround(std::clamp(st->getStrokeOpacity(), 0.0, 1.0) * 255))};
}

// One font program of the PDF and the map from its character codes to its glyphs.
struct SourceFont {
  std::string name;       // without a subset prefix
  Error error;            // why the program could not be read
  FontProgram program;
  std::vector<int> codeToGID;  // empty: the code is the glyph
  bool byName = false;         // simple Type 1 or CFF font: glyphs by the encoding's names
  std::vector<std::string> names;
  std::vector<int> variants;   // the written fonts made of this one, in the order made
};

// One font written into the package: a part of a source font's glyphs with its own cmap.
struct OutFont {
  int id = 0;
  SourceFont* source = nullptr;
  std::vector<unsigned> glyphs = {0};             // written glyph → source glyph
  std::unordered_map<unsigned, uint16_t> glyphOf;  // source glyph → written glyph
  std::unordered_map<char32_t, uint16_t> cmap;
  std::unordered_map<unsigned, char32_t> privateChar;  // source glyph → private character
  char32_t nextPrivate = 0xE000;
};

// The glyph run being collected: characters of one written font, size, direction, colour and
// line, in order along the line.
struct TextRun {
  int font = -1;
  double size = 0;
  double a = 1, b = 0, c = 0, d = 1;  // direction and shape of the glyphs (the object's CTM)
  bool identity = true;
  RGB fill, stroke;
  bool doFill = true, doStroke = false;
  double lineWidth = 0;
  Box clip;
  double y = 0;  // baseline, in the run's own coordinates
  std::vector<double> xs;
  std::u32string text;
};

struct Entry {
  std::string name;
  std::string bytes;
  uint16_t method;
};

class OfdDev : public OutputDev {
 public:
  OfdDev(const OfdLimits& limits, const std::string& pdf)
      : limits_(limits), pdf_(pdf), start_(std::chrono::steady_clock::now()) {}

  Error error;  // the first failure; drawing stops at it

  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return true; }
  bool needNonText() override { return true; }
  bool useShadedFills(int type) override { return type >= 1 && type <= 7; }
  bool axialShadedSupportExtend(GfxState*, GfxAxialShading*) override { return true; }
  bool radialShadedSupportExtend(GfxState*, GfxRadialShading*) override { return true; }

  // aborted tells poppler to stop drawing: after a failure or when the time is up.
  bool aborted() {
    if (error) return true;
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (elapsed > limits_.seconds)
      error = Error::New("转换超时 (" + std::to_string(int(limits_.seconds)) + " 秒)");
    return bool(error);
  }

  int newID() { return nextID_++; }
  int maxID() const { return nextID_ - 1; }

  void beginPage(int index, XRef* xref) {
    pageIndex_ = index;
    xref_ = xref;
  }

  void startPage(int, GfxState* state, XRef*) override {
    pageW_ = state->getPageWidth() * kMM;
    pageH_ = state->getPageHeight() * kMM;
    page_ = {0, 0, pageW_, pageH_};
    objects_ = 0;
    content_.clear();
    pageImage_.reset();
    pageID_ = newID();
    layerID_ = newID();
  }

  void endPage() override { flushText(); }

  // The page's Content.xml.
  std::string pageXML(double docW, double docH) const {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ofd:Page xmlns:ofd=\"";
    s += kNS;
    s += "\">";
    if (std::fabs(docW - pageW_) > 0.005 || std::fabs(docH - pageH_) > 0.005)
      s += "<ofd:Area><ofd:PhysicalBox>0 0 " + num(pageW_) + " " + num(pageH_) +
           "</ofd:PhysicalBox></ofd:Area>";
    s += "<ofd:Content><ofd:Layer ID=\"" + std::to_string(layerID_) + "\" Type=\"Body\">";
    s += content_;
    s += "</ofd:Layer></ofd:Content></ofd:Page>\n";
    return s;
  }

  int pageID() const { return pageID_; }
  double pageW() const { return pageW_; }
  double pageH() const { return pageH_; }

  // ---- text ----

  void drawChar(GfxState* st, double x, double y, double dx, double dy, double originX,
                double originY, CharCode code, int, const Unicode* u, int uLen) override {
    if (aborted()) return;
    GfxFont* gf = st->getFont().get();
    if (!gf) return;
    SourceFont* sf = sourceFont(gf);
    if (!sf) return;
    unsigned gid = glyphOf(*sf, code);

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
    double s = size / kMM;
    TextRun key;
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

    // A glyph that shows several characters (uLen > 1) is written as its first character
    // with the glyph, the others with an empty glyph spread over its advance: the text stays
    // whole and every character maps to one glyph.
    int count = 1;
    if (uLen > 1 && uLen <= 8) {
      count = uLen;
      for (int k = 0; k < uLen; ++k)
        if (!plainChar(u[k])) count = 1;
    }
    char32_t ch = (uLen == 1 || count > 1) && plainChar(u[0]) ? char32_t(u[0]) : 0;
    // A space at the start of a run is left out: it draws nothing and readers trim it.
    bool space = count == 1 && (ch == ' ' || ch == 0x3000 || ch == 0xA0);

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
    double ix, iy, endX, endY;
    own(x - originX, y - originY, ix, iy);
    own(x - originX + dx, y - originY + dy, endX, endY);

    for (int k = 0; k < count; ++k) {
      char32_t c = k == 0 ? ch : char32_t(u[k]);
      int out = -1;
      char32_t written = 0;
      if (!pickGlyph(*sf, k == 0 ? gid : kEmptyGlyph, c, out, written)) return;
      key.font = out;
      double cx = ix + (endX - ix) * k / count;
      addChar(key, cx, iy, written, space && k == 0, size);
    }
  }

  // addChar appends one character to the run being collected, or closes that run and starts
  // another when the character does not continue it.
  void addChar(const TextRun& key, double ix, double iy, char32_t written, bool space,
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
      if (space) return;
      run_ = key;
      run_.y = iy;
      run_.xs.clear();
      run_.text.clear();
    }
    run_.xs.push_back(ix);
    run_.text.push_back(written);
  }

  bool beginType3Char(GfxState*, double, double, double, double, CharCode, const Unicode*,
                      int) override {
    flushText();
    if (!type3Logged_) {
      logLine("[ofd] 第 " + std::to_string(pageIndex_ + 1) +
              " 页有 Type 3 字体的文字，按图形写出，不能检索");
      type3Logged_ = true;
    }
    return false;  // its glyph procedures are drawn as paths and images
  }

  // ---- paths ----

  void stroke(GfxState* st) override { path(st, true, false, false); }
  void fill(GfxState* st) override { path(st, false, true, false); }
  void eoFill(GfxState* st) override { path(st, false, true, true); }

  // ---- images ----

  void drawImageMask(GfxState* st, Object*, Stream* str, int width, int height, bool invert,
                     bool, bool) override {
    if (aborted()) return;
    RGBAImage img;
    if (!startImage(width, height, img)) return;
    RGB c = fillColor(st);
    ImageStream is(str, width, 1, 1);
    is.reset();
    for (int y = 0; y < height; ++y) {
      unsigned char* line = is.getLine();
      for (int x = 0; x < width; ++x) {
        uint8_t* p = &img.pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
        bool paint = line && ((line[x] ^ (invert ? 1 : 0)) == 0);
        p[0] = uint8_t(c.r);
        p[1] = uint8_t(c.g);
        p[2] = uint8_t(c.b);
        p[3] = paint ? uint8_t(c.a) : 0;
      }
    }
    is.close();
    image(st, std::move(img));
  }

  void drawImage(GfxState* st, Object*, Stream* str, int width, int height,
                 GfxImageColorMap* colorMap, bool, const int* maskColors, bool) override {
    if (aborted()) return;
    RGBAImage img;
    if (!readImage(str, width, height, colorMap, maskColors, img)) return;
    image(st, std::move(img));
  }

  void drawMaskedImage(GfxState* st, Object*, Stream* str, int width, int height,
                       GfxImageColorMap* colorMap, bool, Stream* maskStr, int maskWidth,
                       int maskHeight, bool maskInvert, bool) override {
    if (aborted()) return;
    RGBAImage img;
    if (!readImage(str, width, height, colorMap, nullptr, img)) return;
    if (!withinImageLimit(maskWidth, maskHeight)) return;
    std::vector<uint8_t> alpha(size_t(maskWidth) * size_t(maskHeight));
    ImageStream ms(maskStr, maskWidth, 1, 1);
    ms.reset();
    for (int y = 0; y < maskHeight; ++y) {
      unsigned char* line = ms.getLine();
      for (int x = 0; x < maskWidth; ++x)
        alpha[size_t(y) * size_t(maskWidth) + size_t(x)] =
            line && ((line[x] ^ (maskInvert ? 1 : 0)) != 0) ? 0 : 255;
    }
    ms.close();
    applyAlpha(img, alpha, maskWidth, maskHeight);
    image(st, std::move(img));
  }

  void drawSoftMaskedImage(GfxState* st, Object*, Stream* str, int width, int height,
                           GfxImageColorMap* colorMap, bool, Stream* maskStr, int maskWidth,
                           int maskHeight, GfxImageColorMap* maskColorMap, bool) override {
    if (aborted()) return;
    RGBAImage img;
    if (!readImage(str, width, height, colorMap, nullptr, img)) return;
    if (!withinImageLimit(maskWidth, maskHeight)) return;
    std::vector<uint8_t> alpha(size_t(maskWidth) * size_t(maskHeight));
    ImageStream ms(maskStr, maskWidth, maskColorMap->getNumPixelComps(), maskColorMap->getBits());
    ms.reset();
    for (int y = 0; y < maskHeight; ++y) {
      unsigned char* line = ms.getLine();
      if (line) maskColorMap->getGrayLine(line, &alpha[size_t(y) * size_t(maskWidth)], maskWidth);
    }
    ms.close();
    applyAlpha(img, alpha, maskWidth, maskHeight);
    image(st, std::move(img));
  }

  // ---- shadings: drawn by poppler and cut out ----

  bool functionShadedFill(GfxState* st, GfxFunctionShading*) override {
    return rasterArea(st, 1);
  }
  bool axialShadedFill(GfxState* st, GfxAxialShading*, double, double) override {
    return rasterArea(st, 2);
  }
  bool radialShadedFill(GfxState* st, GfxRadialShading*, double, double) override {
    return rasterArea(st, 3);
  }
  bool gouraudTriangleShadedFill(GfxState* st, GfxGouraudTriangleShading* sh) override {
    return rasterArea(st, sh->getType());
  }
  bool patchMeshShadedFill(GfxState* st, GfxPatchMeshShading* sh) override {
    return rasterArea(st, sh->getType());
  }

  // ---- the package's resources ----

  // fontsXML lists the written fonts for PublicRes.xml and adds their files to entries.
  Error writeFonts(std::string& xml, std::vector<Entry>& entries) {
    for (OutFont& f : outFonts_) {
      OpenTypeFont otf;
      otf.familyName = "KS" + std::to_string(f.id) + "-" + f.source->name;
      otf.ascent = f.source->program.ascent();
      otf.descent = f.source->program.descent();
      otf.glyphs.resize(f.glyphs.size());
      for (size_t i = 0; i < f.glyphs.size(); ++i)
        if (f.glyphs[i] != kEmptyGlyph)
          if (Error err = f.source->program.outline(f.glyphs[i], otf.glyphs[i]))
          return Error::Wrap("字体 " + f.source->name + " 无法读取", err);
      otf.cmap.assign(f.cmap.begin(), f.cmap.end());
      std::string bytes;
      if (Error err = writeOpenTypeFont(otf, bytes))
        return Error::Wrap("字体 " + f.source->name + " 无法写出", err);
      std::string file = "font_" + std::to_string(f.id) + ".otf";
      entries.push_back({"Doc_0/Res/" + file, std::move(bytes), 8});
      xml += "<ofd:Font ID=\"" + std::to_string(f.id) + "\" FontName=\"" +
             escaped(f.source->name) + "\" FamilyName=\"" + escaped(f.source->name) +
             "\"><ofd:FontFile>" + file + "</ofd:FontFile></ofd:Font>";
    }
    return {};
  }

  const std::string& mediaXML() const { return media_; }
  std::vector<Entry>& imageEntries() { return images_; }

 private:
  Box clipBox(GfxState* st) const {
    double x0, y0, x1, y1;
    st->getClipBBox(&x0, &y0, &x1, &y1);
    Box b{std::min(x0, x1) * kMM, std::min(y0, y1) * kMM, std::max(x0, x1) * kMM,
          std::max(y0, y1) * kMM};
    return b.intersect({-1, -1, pageW_ + 1, pageH_ + 1});
  }

  bool countObject() {
    if (++objects_ > limits_.maxObjectsPerPage) {
      error = Error::New("第 " + std::to_string(pageIndex_ + 1) + " 页的图形对象超过上限 (" +
                         std::to_string(limits_.maxObjectsPerPage) + ")");
      return false;
    }
    return true;
  }

  SourceFont* sourceFont(GfxFont* gf) {
    const Ref* ref = gf->getID();
    std::pair<long long, long long> key =
        ref->num >= 0 ? std::pair<long long, long long>{ref->num, ref->gen}
                      : std::pair<long long, long long>{-1, (long long)(intptr_t)gf};
    auto it = sources_.find(key);
    if (it == sources_.end()) it = sources_.emplace(key, loadFont(gf)).first;
    SourceFont* sf = it->second.get();
    if (sf->error) {
      error = Error::Wrap("字体 " + sf->name + " 无法读取", sf->error);
      return nullptr;
    }
    return sf;
  }

  std::unique_ptr<SourceFont> loadFont(GfxFont* gf) {
    auto sf = std::make_unique<SourceFont>();
    std::string name = gf->getName() ? *gf->getName() : std::string("Font");
    if (name.size() > 7 && name[6] == '+') name = name.substr(7);
    sf->name = name;
    std::optional<GfxFontLoc> loc = gf->locateFont(xref_, nullptr);
    if (!loc) {
      sf->error = Error::New("PDF 未嵌入此字体，系统中也没有可替代的字体");
      return sf;
    }
    std::string bytes;
    int faceIndex = 0;
    bool embedded = loc->locType == gfxFontLocEmbedded;
    if (embedded) {
      std::optional<std::vector<unsigned char>> buf = gf->readEmbFontFile(xref_);
      if (!buf || buf->empty()) {
        sf->error = Error::New("嵌入的字体程序为空");
        return sf;
      }
      bytes.assign(buf->begin(), buf->end());
    } else if (loc->locType == gfxFontLocExternal) {
      if (Error err = readRegularFile(loc->path, bytes, kMaxFontProgramBytes)) {
        sf->error = err;
        return sf;
      }
      faceIndex = loc->fontNum;
    } else {
      sf->error = Error::New("字体程序不可用");
      return sf;
    }

    GfxFontType type = loc->fontType;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    int len = int(std::min(bytes.size(), size_t(INT32_MAX)));
    if (!gf->isCIDFont()) {
      auto* f8 = static_cast<Gfx8BitFont*>(gf);
      if (type == fontTrueType || type == fontTrueTypeOT) {
        std::unique_ptr<FoFiTrueType> ff = FoFiTrueType::make(data, len, faceIndex);
        if (ff) {
          int* map = f8->getCodeToGIDMap(ff.get());
          if (map) {
            sf->codeToGID.assign(map, map + 256);
            gfree(map);
          }
        }
      } else {
        sf->byName = true;
        char** enc = f8->getEncoding();
        sf->names.resize(256);
        for (int i = 0; i < 256; ++i)
          if (enc && enc[i]) sf->names[size_t(i)] = enc[i];
      }
    } else {
      auto* cid = static_cast<GfxCIDFont*>(gf);
      if (cid->getCIDToGID() && cid->getCIDToGIDLen() > 0) {
        sf->codeToGID.assign(cid->getCIDToGID(), cid->getCIDToGID() + cid->getCIDToGIDLen());
      } else if (type == fontCIDType0C) {
        std::unique_ptr<FoFiType1C> ff(FoFiType1C::make(data, len));
        if (ff) {
          int n = 0;
          int* map = ff->getCIDToGIDMap(&n);
          if (map) {
            sf->codeToGID.assign(map, map + n);
            gfree(map);
          }
        }
      } else if (type == fontCIDType0COT) {
        std::unique_ptr<FoFiTrueType> ff = FoFiTrueType::make(data, len, faceIndex);
        if (ff && ff->isOpenTypeCFF()) {
          int n = 0;
          int* map = ff->getCIDToGIDMap(&n);
          if (map) {
            sf->codeToGID.assign(map, map + n);
            gfree(map);
          }
        }
      } else if (!embedded && (type == fontCIDType2 || type == fontCIDType2OT)) {
        std::unique_ptr<FoFiTrueType> ff = FoFiTrueType::make(data, len, faceIndex);
        if (ff) {
          int n = 0;
          int* map = cid->getCodeToGIDMap(ff.get(), &n);
          if (map) {
            sf->codeToGID.assign(map, map + n);
            gfree(map);
          }
        }
      }
    }
    sf->error = sf->program.load(std::move(bytes), faceIndex);
    return sf;
  }

  unsigned glyphOf(const SourceFont& sf, CharCode code) const {
    unsigned gid = 0;
    if (sf.byName) {
      if (code < sf.names.size() && !sf.names[code].empty())
        gid = sf.program.glyphByName(sf.names[code].c_str());
      if (!gid) gid = sf.program.glyphByCode(unsigned(code));
    } else if (!sf.codeToGID.empty()) {
      gid = code < sf.codeToGID.size() ? unsigned(std::max(0, sf.codeToGID[code])) : 0;
    } else {
      gid = unsigned(code);
    }
    return gid < unsigned(sf.program.glyphCount()) ? gid : 0;
  }

  // pickGlyph finds the written font that shows glyph gid for character ch (0: none known),
  // adding the glyph to the first font where ch is free, or to a new one.
  // The font of the run being collected is tried first, so that the run goes on.
  bool pickGlyph(SourceFont& sf, unsigned gid, char32_t ch, int& out, char32_t& written) {
    std::vector<int> order = sf.variants;
    auto current = std::find(order.begin(), order.end(), run_.font);
    if (current != order.end()) std::rotate(order.begin(), current, current + 1);
    for (int idx : order) {
      OutFont& f = outFonts_[size_t(idx)];
      if (ch == 0) {
        auto p = f.privateChar.find(gid);
        if (p != f.privateChar.end()) {
          out = idx;
          written = p->second;
          return true;
        }
        if (f.glyphs.size() >= kMaxFontGlyphs) continue;
        char32_t c = f.nextPrivate;
        while (f.cmap.count(c)) ++c;
        if (c > 0xF8FF) continue;
        f.nextPrivate = c + 1;
        f.privateChar[gid] = c;
        f.cmap[c] = addGlyph(f, gid);
        out = idx;
        written = c;
        return true;
      }
      auto it = f.cmap.find(ch);
      if (it != f.cmap.end()) {
        if (f.glyphs[it->second] != gid) continue;
        out = idx;
        written = ch;
        return true;
      }
      if (f.glyphs.size() >= kMaxFontGlyphs && !f.glyphOf.count(gid)) continue;
      f.cmap[ch] = addGlyph(f, gid);
      out = idx;
      written = ch;
      return true;
    }
    if (sf.variants.size() >= 64) {
      error = Error::New("字体 " + sf.name + " 的字形过多");
      return false;
    }
    OutFont f;
    f.id = newID();
    f.source = &sf;
    outFonts_.push_back(std::move(f));
    sf.variants.push_back(int(outFonts_.size() - 1));
    return pickGlyph(sf, gid, ch, out, written);
  }

  static uint16_t addGlyph(OutFont& f, unsigned gid) {
    auto it = f.glyphOf.find(gid);
    if (it != f.glyphOf.end()) return it->second;
    uint16_t n = uint16_t(f.glyphs.size());
    f.glyphs.push_back(gid);
    f.glyphOf[gid] = n;
    return n;
  }

  void flushText() {
    TextRun r = std::move(run_);
    run_ = TextRun{};
    // Spaces at the end draw nothing and are left out, like those at the start.
    while (!r.text.empty()) {
      char32_t last = r.text.back();
      if (last != ' ' && last != 0x3000 && last != 0xA0) break;
      r.text.pop_back();
      r.xs.pop_back();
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

  void path(GfxState* st, bool doStroke, bool doFill, bool evenOdd) {
    if (aborted()) return;
    flushText();
    const GfxPath* p = st->getPath();
    if (!p || p->getNumSubpaths() == 0) return;
    struct Pt {
      double x, y;
    };
    std::vector<std::pair<char, std::vector<Pt>>> ops;
    Box bb{1e300, 1e300, -1e300, -1e300};
    auto dev = [&](double x, double y) {
      double dx, dy;
      st->transform(x, y, &dx, &dy);
      Pt q{dx * kMM, dy * kMM};
      bb.add(q.x, q.y);
      return q;
    };
    for (int i = 0; i < p->getNumSubpaths(); ++i) {
      const GfxSubpath* sp = p->getSubpath(i);
      int n = sp->getNumPoints();
      if (n == 0) continue;
      ops.push_back({'M', {dev(sp->getX(0), sp->getY(0))}});
      for (int j = 1; j < n;) {
        if (sp->getCurve(j) && j + 2 < n) {
          ops.push_back({'B', {dev(sp->getX(j), sp->getY(j)), dev(sp->getX(j + 1), sp->getY(j + 1)),
                               dev(sp->getX(j + 2), sp->getY(j + 2))}});
          j += 3;
        } else {
          ops.push_back({'L', {dev(sp->getX(j), sp->getY(j))}});
          ++j;
        }
      }
      if (sp->isClosed()) ops.push_back({'C', {}});
    }
    if (ops.empty() || !countObject()) return;
    double lw = doStroke ? std::max(st->getTransformedLineWidth() * kMM, 0.01) : 0;
    double pad = doStroke ? lw * (st->getLineJoin() == 0 ? 2.0 : 0.75) + 0.01 : 0.01;
    Box b{bb.x0 - pad, bb.y0 - pad, bb.x1 + pad, bb.y1 + pad};
    b = b.intersect(clipBox(st)).intersect(page_);
    if (b.empty()) return;
    b = {r3(b.x0), r3(b.y0), r3(b.x1), r3(b.y1)};
    std::string& s = content_;
    s += "<ofd:PathObject ID=\"" + std::to_string(newID()) + "\" Boundary=\"" + boundary(b) + "\"";
    s += doStroke ? " LineWidth=\"" + num(lw) + "\"" : std::string(" Stroke=\"false\"");
    if (doFill) s += " Fill=\"true\"";
    if (evenOdd) s += " Rule=\"Even-Odd\"";
    if (doStroke) {
      static const char* caps[] = {"Butt", "Round", "Square"};
      static const char* joins[] = {"Miter", "Round", "Bevel"};
      int cap = std::clamp(int(st->getLineCap()), 0, 2), join = std::clamp(int(st->getLineJoin()), 0, 2);
      if (cap) s += std::string(" Cap=\"") + caps[cap] + "\"";
      if (join) s += std::string(" Join=\"") + joins[join] + "\"";
      if (join == 0) s += " MiterLimit=\"" + num(st->getMiterLimit()) + "\"";
      double start = 0;
      const std::vector<double>& dash = st->getLineDash(&start);
      if (!dash.empty() && dash.size() < 64) {
        double scale = st->getTransformedLineWidth() / std::max(st->getLineWidth(), 1e-9);
        if (st->getLineWidth() <= 0) scale = std::sqrt(std::fabs(st->getCTM()[0] * st->getCTM()[3] - st->getCTM()[1] * st->getCTM()[2]));
        s += " DashOffset=\"" + num(start * scale * kMM) + "\" DashPattern=\"";
        for (size_t i = 0; i < dash.size(); ++i) s += (i ? " " : "") + num(dash[i] * scale * kMM);
        s += "\"";
      }
    }
    s += ">";
    if (doStroke) s += colorElement("StrokeColor", strokeColor(st));
    if (doFill) s += colorElement("FillColor", fillColor(st));
    s += "<ofd:AbbreviatedData>";
    bool first = true;
    for (const auto& [op, pts] : ops) {
      if (!first) s += ' ';
      first = false;
      s += op;
      for (const Pt& q : pts) s += " " + num(q.x - b.x0) + " " + num(q.y - b.y0);
    }
    s += "</ofd:AbbreviatedData></ofd:PathObject>";
  }

  bool withinImageLimit(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    size_t px = size_t(width) * size_t(height);
    if (px > limits_.maxImagePixels) {
      error = Error::New("第 " + std::to_string(pageIndex_ + 1) + " 页的图像过大 (" +
                         std::to_string(width) + "×" + std::to_string(height) + ")");
      return false;
    }
    totalPixels_ += px;
    if (totalPixels_ > limits_.maxTotalImagePixels) {
      error = Error::New("图像的像素总数超过上限");
      return false;
    }
    return true;
  }

  bool startImage(int width, int height, RGBAImage& img) {
    if (!withinImageLimit(width, height)) return false;
    img.width = width;
    img.height = height;
    img.pixels.assign(size_t(width) * size_t(height) * 4, 0);
    return true;
  }

  bool readImage(Stream* str, int width, int height, GfxImageColorMap* colorMap,
                 const int* maskColors, RGBAImage& img) {
    if (!startImage(width, height, img)) return false;
    int comps = colorMap->getNumPixelComps();
    ImageStream is(str, width, comps, colorMap->getBits());
    is.reset();
    std::vector<unsigned char> rgb(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
      unsigned char* line = is.getLine();
      if (!line) break;
      colorMap->getRGBLine(line, rgb.data(), width);
      uint8_t* row = &img.pixels[size_t(y) * size_t(width) * 4];
      for (int x = 0; x < width; ++x) {
        row[x * 4] = rgb[size_t(x) * 3];
        row[x * 4 + 1] = rgb[size_t(x) * 3 + 1];
        row[x * 4 + 2] = rgb[size_t(x) * 3 + 2];
        bool masked = false;
        if (maskColors) {
          masked = true;
          for (int k = 0; k < comps && masked; ++k) {
            int v = line[size_t(x) * size_t(comps) + size_t(k)];
            masked = v >= maskColors[2 * k] && v <= maskColors[2 * k + 1];
          }
        }
        row[x * 4 + 3] = masked ? 0 : 255;
      }
    }
    is.close();
    return true;
  }

  // applyAlpha multiplies the image's alpha by a mask of another size, scaled to the image.
  static void applyAlpha(RGBAImage& img, const std::vector<uint8_t>& alpha, int mw, int mh) {
    for (int y = 0; y < img.height; ++y) {
      int my = std::min(mh - 1, int(int64_t(y) * mh / img.height));
      for (int x = 0; x < img.width; ++x) {
        int mx = std::min(mw - 1, int(int64_t(x) * mw / img.width));
        uint8_t& a = img.pixels[(size_t(y) * size_t(img.width) + size_t(x)) * 4 + 3];
        a = uint8_t(a * alpha[size_t(my) * size_t(mw) + size_t(mx)] / 255);
      }
    }
  }

  // image places img where the current matrix puts the unit square. The image's first row is
  // at the top of its space, as in the PDF.
  void image(GfxState* st, RGBAImage&& img) {
    flushText();
    if (!countObject()) return;
    const double* m = st->getCTM();
    double a = m[0] * kMM, b = m[1] * kMM, c = m[2] * kMM, d = m[3] * kMM, e = m[4] * kMM,
           f = m[5] * kMM;
    // OFD's image space has its first row at y = 0; the PDF's at y = 1.
    double oa = a, ob = b, oc = -c, od = -d, oe = c + e, of = d + f;
    Box bb{1e300, 1e300, -1e300, -1e300};
    for (auto [u, v] : {std::pair{0.0, 0.0}, std::pair{1.0, 0.0}, std::pair{0.0, 1.0}, std::pair{1.0, 1.0}})
      bb.add(oa * u + oc * v + oe, ob * u + od * v + of);
    Box bnd = bb.intersect(clipBox(st)).intersect(page_);
    if (bnd.empty()) return;
    bnd = {r3(bnd.x0), r3(bnd.y0), r3(bnd.x1), r3(bnd.y1)};
    addImage(std::move(img), bnd, {oa, ob, oc, od, oe - bnd.x0, of - bnd.y0});
  }

  void addImage(RGBAImage&& img, const Box& bnd, std::array<double, 6> ctm) {
    std::string png;
    if (Error err = encodePNG(img, png)) {
      error = Error::Wrap("图像无法写出", err);
      return;
    }
    int res = newID();
    std::string file = "image_" + std::to_string(res) + ".png";
    images_.push_back({"Doc_0/Res/" + file, std::move(png), 0});
    media_ += "<ofd:MultiMedia ID=\"" + std::to_string(res) +
              "\" Type=\"Image\" Format=\"PNG\"><ofd:MediaFile>" + file +
              "</ofd:MediaFile></ofd:MultiMedia>";
    content_ += "<ofd:ImageObject ID=\"" + std::to_string(newID()) + "\" Boundary=\"" +
                boundary(bnd) + "\" CTM=\"";
    for (size_t i = 0; i < 6; ++i) {
      if (i) content_ += ' ';
      content_ += num(ctm[i]);
    }
    content_ += "\" ResourceID=\"" + std::to_string(res) + "\"/>";
  }

  bool rasterArea(GfxState* st, int type) {
    if (aborted()) return true;
    flushText();
    Box area = clipBox(st).intersect(page_);
    if (area.empty()) return true;
    if (!pageImage_) {
      if (!cppDoc_) {
        cppDoc_.reset(poppler::document::load_from_raw_data(pdf_.data(), int(pdf_.size())));
        if (!cppDoc_) {
          error = Error::New("PDF 无法读取");
          return true;
        }
      }
      std::unique_ptr<poppler::page> pg(cppDoc_->create_page(pageIndex_));
      pageImage_ = std::make_unique<RGBAImage>();
      if (!pg || renderPDFPage(*pg, kRasterDPI, *pageImage_)) {
        error = Error::New("第 " + std::to_string(pageIndex_ + 1) + " 页无法绘制");
        return true;
      }
    }
    const RGBAImage& pi = *pageImage_;
    double sx = pi.width / pageW_, sy = pi.height / pageH_;
    int x0 = std::clamp(int(std::floor(area.x0 * sx)), 0, pi.width);
    int y0 = std::clamp(int(std::floor(area.y0 * sy)), 0, pi.height);
    int x1 = std::clamp(int(std::ceil(area.x1 * sx)), 0, pi.width);
    int y1 = std::clamp(int(std::ceil(area.y1 * sy)), 0, pi.height);
    if (x1 <= x0 || y1 <= y0 || !countObject()) return true;
    RGBAImage crop;
    if (!startImage(x1 - x0, y1 - y0, crop)) return true;
    for (int y = y0; y < y1; ++y)
      std::copy_n(&pi.pixels[(size_t(y) * size_t(pi.width) + size_t(x0)) * 4],
                  size_t(x1 - x0) * 4, &crop.pixels[size_t(y - y0) * size_t(x1 - x0) * 4]);
    Box bnd{r3(x0 / sx), r3(y0 / sy), r3(x1 / sx), r3(y1 / sy)};
    addImage(std::move(crop), bnd, {bnd.x1 - bnd.x0, 0, 0, bnd.y1 - bnd.y0, 0, 0});
    logLine("[ofd] 第 " + std::to_string(pageIndex_ + 1) + " 页的渐变填充 (类型 " +
            std::to_string(type) + ") 以图像写出");
    return true;
  }

  OfdLimits limits_;
  const std::string& pdf_;
  std::chrono::steady_clock::time_point start_;
  int nextID_ = 1;
  int pageIndex_ = 0;
  XRef* xref_ = nullptr;
  double pageW_ = 0, pageH_ = 0;
  Box page_;
  size_t objects_ = 0;
  size_t totalPixels_ = 0;
  int pageID_ = 0, layerID_ = 0;
  std::string content_;
  TextRun run_;
  bool type3Logged_ = false;
  std::map<std::pair<long long, long long>, std::unique_ptr<SourceFont>> sources_;
  std::vector<OutFont> outFonts_;
  std::string media_;
  std::vector<Entry> images_;
  std::unique_ptr<poppler::document> cppDoc_;
  std::unique_ptr<RGBAImage> pageImage_;
};

bool abortCheck(void* data) { return static_cast<OfdDev*>(data)->aborted(); }

std::string today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string docID() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    auto n = uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    for (int i = 0; i < 16; ++i) b[i] = uint8_t(n >> ((i % 8) * 8));
  }
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s.push_back(hex[c >> 4]);
    s.push_back(hex[c & 15]);
  }
  return s;
}

}  // namespace

Error PdfToOfd(const std::string& pdf, const OfdInfo& info, std::string& ofd,
               const OfdLimits& limits) {
  ofd.clear();
  if (pdf.empty() || pdf.size() > size_t(INT32_MAX)) return Error::New("PDF 无法读取");
  // The C++ interface's document keeps poppler's global settings alive while the core
  // interface below uses them.
  std::unique_ptr<poppler::document> keeper(
      poppler::document::load_from_raw_data(pdf.data(), int(pdf.size())));
  if (!keeper) return Error::New("PDF 无法读取");
  auto doc = std::make_unique<PDFDoc>(
      new MemStream(pdf.data(), 0, Goffset(pdf.size()), Object(objNull)));
  if (!doc->isOk()) return Error::New("PDF 无法读取");
  int pages = doc->getNumPages();
  if (pages <= 0) return Error::New("PDF 没有页面");
  if (pages > limits.maxPages)
    return Error::New("页数超过上限 (" + std::to_string(limits.maxPages) + ")");

  OfdDev dev(limits, pdf);
  int csID = dev.newID();
  std::vector<Entry> entries;
  std::string pagesXML;
  double docW = 0, docH = 0;
  for (int i = 0; i < pages; ++i) {
    dev.beginPage(i, doc->getXRef());
    doc->displayPage(&dev, i + 1, 72, 72, 0, /*useMediaBox=*/true, /*crop=*/false,
                     /*printing=*/true, abortCheck, &dev);
    if (dev.aborted()) return dev.error;
    if (i == 0) {
      docW = dev.pageW();
      docH = dev.pageH();
    }
    std::string dir = "Pages/Page_" + std::to_string(i) + "/Content.xml";
    pagesXML += "<ofd:Page ID=\"" + std::to_string(dev.pageID()) + "\" BaseLoc=\"" + dir + "\"/>";
    entries.push_back({"Doc_0/" + dir, dev.pageXML(docW, docH), 8});
  }

  std::string fonts;
  if (Error err = dev.writeFonts(fonts, entries)) return err;
  std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  std::string ns = std::string(" xmlns:ofd=\"") + kNS + "\"";
  std::string publicRes = head + "<ofd:Res" + ns + " BaseLoc=\"Res\"><ofd:ColorSpaces>" +
                          "<ofd:ColorSpace ID=\"" + std::to_string(csID) +
                          "\" Type=\"RGB\" BitsPerComponent=\"8\"/></ofd:ColorSpaces>";
  if (!fonts.empty()) publicRes += "<ofd:Fonts>" + fonts + "</ofd:Fonts>";
  publicRes += "</ofd:Res>\n";
  bool media = !dev.mediaXML().empty();

  std::string document = head + "<ofd:Document" + ns + "><ofd:CommonData><ofd:MaxUnitID>" +
                         std::to_string(dev.maxID()) + "</ofd:MaxUnitID><ofd:PageArea>" +
                         "<ofd:PhysicalBox>0 0 " + num(docW) + " " + num(docH) +
                         "</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes.xml" +
                         "</ofd:PublicRes>" +
                         (media ? "<ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes>" : "") +
                         "<ofd:DefaultCS>" + std::to_string(csID) +
                         "</ofd:DefaultCS></ofd:CommonData><ofd:Pages>" + pagesXML +
                         "</ofd:Pages></ofd:Document>\n";
  std::string creator = escaped(info.creator);
  std::string ofdXML =
      head + "<ofd:OFD" + ns + " Version=\"1.0\" DocType=\"OFD\"><ofd:DocBody><ofd:DocInfo>" +
      "<ofd:DocID>" + docID() + "</ofd:DocID>" +
      (info.title.empty() ? "" : "<ofd:Title>" + escaped(info.title) + "</ofd:Title>") +
      "<ofd:CreationDate>" + (info.creationDate.empty() ? today() : escaped(info.creationDate)) +
      "</ofd:CreationDate><ofd:Creator>" + creator + "</ofd:Creator>" +
      (info.creatorVersion.empty()
           ? ""
           : "<ofd:CreatorVersion>" + escaped(info.creatorVersion) + "</ofd:CreatorVersion>") +
      "</ofd:DocInfo><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>\n";

  ZipWriter zw;
  if (Error err = openZipWriter(zw)) return Error::Wrap("OFD 包无法写出", err);
  auto add = [&](const std::string& name, std::string bytes, uint16_t method) {
    return zipAddEntry(zw, name, std::move(bytes), method);
  };
  Error err = add("OFD.xml", std::move(ofdXML), 8);
  if (!err) err = add("Doc_0/Document.xml", std::move(document), 8);
  if (!err) err = add("Doc_0/PublicRes.xml", std::move(publicRes), 8);
  if (!err && media)
    err = add("Doc_0/DocumentRes.xml",
              head + "<ofd:Res" + ns + " BaseLoc=\"Res\"><ofd:MultiMedias>" + dev.mediaXML() +
                  "</ofd:MultiMedias></ofd:Res>\n",
              8);
  for (Entry& e : entries)
    if (!err) err = add(e.name, std::move(e.bytes), e.method);
  for (Entry& e : dev.imageEntries())
    if (!err) err = add(e.name, std::move(e.bytes), e.method);
  if (!err) err = finishZip(zw, ofd);
  if (err) {
    ofd.clear();
    return Error::Wrap("OFD 包无法写出", err);
  }
  return {};
}

}  // namespace kestrin
