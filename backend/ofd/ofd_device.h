// ofd_device.h — the OFD writer's drawing device: poppler draws each page of the PDF into it,
// and it collects the page's text runs, paths and images as OFD page content, and the fonts
// and images the package needs. Its parts live in files of their own: the page and its bounds
// (ofd_device.cpp), text (ofd_text.cpp), fonts (ofd_fonts.cpp), paths (ofd_paths.cpp), images
// and shadings (ofd_images.cpp).
#pragma once
#include <poppler/GfxFont.h>
#include <poppler/GfxState.h>
#include <poppler/OutputDev.h>
#include <poppler/Stream.h>
#include <poppler/cpp/poppler-document.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/base/error.h"
#include "backend/base/pngio.h"
#include "backend/ofd/ofd_fonts.h"
#include "backend/ofd/ofd_writer.h"
#include "backend/ofd/ofd_xml.h"

namespace kestrin::ofd {

inline constexpr double kRasterDPI = 200;  // areas drawn as images

// TextRun is the glyph run being collected: characters of one written font, size, direction,
// colour and line, in order along the line.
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
  std::vector<bool> blank;  // the character draws nothing and may be left out at either end
};

// PlacedGlyph is one glyph drawn: its font, glyph, run and pen positions (in the run's own
// coordinates) from its origin to the end of its advance.
struct PlacedGlyph {
  TextRun key;
  SourceFont* source = nullptr;
  unsigned gid = 0;
  double x = 0, y = 0, endX = 0;
  double size = 0;
};

// ActualTextSpan is a span of marked content whose ActualText gives the characters of the
// glyphs drawn in it (LibreOffice's PDFs give them where one glyph stands for characters its
// ToUnicode map does not name: a missing character's box, a space drawn with another glyph).
struct ActualTextSpan {
  bool open = false;
  bool overflow = false;  // too many glyphs: the rest keep their own characters
  int depth = 0;          // spans opened inside this one
  std::u32string text;
  std::vector<PlacedGlyph> glyphs;
};

// PackageEntry is one file of the package: its name, its bytes and its ZIP method.
struct PackageEntry {
  std::string name;
  std::string bytes;
  uint16_t method;
};

// fillColor and strokeColor are the state's colours with their opacity.
RGB fillColor(GfxState* st);
RGB strokeColor(GfxState* st);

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
  bool aborted();

  int newID() { return nextID_++; }
  int maxID() const { return nextID_ - 1; }

  // ---- the page (ofd_device.cpp) ----

  void beginPage(int index, XRef* xref) {
    pageIndex_ = index;
    xref_ = xref;
  }
  void startPage(int, GfxState* state, XRef*) override;
  void endPage() override;
  // pageXML is the page's Content.xml; a page whose size differs from the document's
  // (docW × docH) carries its own.
  std::string pageXML(double docW, double docH) const;
  int pageID() const { return pageID_; }
  double pageW() const { return pageW_; }
  double pageH() const { return pageH_; }

  // ---- text (ofd_text.cpp) ----

  void drawChar(GfxState* st, double x, double y, double dx, double dy, double originX,
                double originY, CharCode code, int, const Unicode* u, int uLen) override;
  bool beginType3Char(GfxState*, double, double, double, double, CharCode, const Unicode*,
                      int) override;
  void beginActualText(GfxState*, const GooString* text) override;
  void endActualText(GfxState*) override;

  // ---- paths (ofd_paths.cpp) ----

  void stroke(GfxState* st) override { path(st, true, false, false); }
  void fill(GfxState* st) override { path(st, false, true, false); }
  void eoFill(GfxState* st) override { path(st, false, true, true); }

  // ---- images and shadings (ofd_images.cpp) ----

  void drawImageMask(GfxState* st, Object*, Stream* str, int width, int height, bool invert,
                     bool, bool) override;
  void drawImage(GfxState* st, Object*, Stream* str, int width, int height,
                 GfxImageColorMap* colorMap, bool, const int* maskColors, bool) override;
  void drawMaskedImage(GfxState* st, Object*, Stream* str, int width, int height,
                       GfxImageColorMap* colorMap, bool, Stream* maskStr, int maskWidth,
                       int maskHeight, bool maskInvert, bool) override;
  void drawSoftMaskedImage(GfxState* st, Object*, Stream* str, int width, int height,
                           GfxImageColorMap* colorMap, bool, Stream* maskStr, int maskWidth,
                           int maskHeight, GfxImageColorMap* maskColorMap, bool) override;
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

  // writeFonts lists the written fonts for PublicRes.xml and adds their files to entries,
  // made at time (seconds since 1970) (ofd_fonts.cpp).
  Error writeFonts(std::string& xml, std::vector<PackageEntry>& entries, int64_t time);
  const std::string& mediaXML() const { return media_; }
  std::vector<PackageEntry>& imageEntries() { return images_; }

 private:
  Box clipBox(GfxState* st) const;
  bool countObject();

  SourceFont* sourceFont(GfxFont* gf);
  // pickGlyph finds the written font that shows glyph gid for character ch (0: none known),
  // adding the glyph to the first font where ch is free, or to a new one.
  bool pickGlyph(SourceFont& sf, unsigned gid, char32_t ch, int& out, char32_t& written);

  // placeGlyph writes glyph g showing chars: the first with the glyph, the others with empty
  // glyphs spread over its advance; without a character it gets one of the private use area.
  void placeGlyph(const PlacedGlyph& g, std::u32string_view chars);
  void finishSpan();
  // addChar appends one character to the run being collected, or closes that run and starts
  // another when the character does not continue it; a blank one does not start a run.
  void addChar(const TextRun& key, double ix, double iy, char32_t written, bool blank,
               double size);
  void flushText();

  void path(GfxState* st, bool doStroke, bool doFill, bool evenOdd);

  bool withinImageLimit(int width, int height);
  bool startImage(int width, int height, RGBAImage& img);
  bool readImage(Stream* str, int width, int height, GfxImageColorMap* colorMap,
                 const int* maskColors, RGBAImage& img);
  void image(GfxState* st, RGBAImage&& img);
  void addImage(RGBAImage&& img, const Box& bnd, std::array<double, 6> ctm);
  bool rasterArea(GfxState* st, int type);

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
  ActualTextSpan span_;
  bool type3Logged_ = false;
  std::map<std::pair<long long, long long>, std::unique_ptr<SourceFont>> sources_;
  std::vector<OutFont> outFonts_;
  std::string media_;
  std::vector<PackageEntry> images_;
  std::unique_ptr<poppler::document> cppDoc_;
  std::unique_ptr<RGBAImage> pageImage_;
};

// abortCheck is poppler's callback that asks the device whether to stop.
bool abortCheck(void* dev);

}  // namespace kestrin::ofd
