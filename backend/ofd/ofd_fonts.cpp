#include "backend/ofd/ofd_device.h"

#include <poppler/fofi/FoFiTrueType.h>
#include <poppler/fofi/FoFiType1C.h>
#include <poppler/goo/gmem.h>

#include <algorithm>
#include <optional>

#include "backend/base/fsutil.h"
#include "backend/base/textutil.h"
#include "backend/ofd/otf_write.h"

namespace kestrin::ofd {

std::unique_ptr<SourceFont> loadSourceFont(GfxFont* gf, XRef* xref) {
  auto sf = std::make_unique<SourceFont>();
  std::string name = gf->getName() ? *gf->getName() : std::string("Font");
  if (name.size() > 7 && name[6] == '+') name = name.substr(7);
  sf->name = toValidUTF8(name);  // PDF names are bytes; Chinese tools write GBK ones
  std::optional<GfxFontLoc> loc = gf->locateFont(xref, nullptr);
  if (!loc) {
    sf->error = Error::New("PDF 未嵌入此字体，系统中也没有可替代的字体");
    return sf;
  }
  std::string bytes;
  int faceIndex = 0;
  bool embedded = loc->locType == gfxFontLocEmbedded;
  if (embedded) {
    std::optional<std::vector<unsigned char>> buf = gf->readEmbFontFile(xref);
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

unsigned glyphOf(const SourceFont& sf, CharCode code) {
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

bool drawsNothing(SourceFont& sf, unsigned gid) {
  if (gid == kEmptyGlyph) return true;
  auto it = sf.empty.find(gid);
  if (it != sf.empty.end()) return it->second;
  GlyphOutline outline;
  bool empty = !sf.program.outline(gid, outline) && outline.steps.empty();
  sf.empty[gid] = empty;
  return empty;
}

uint16_t addGlyph(OutFont& f, unsigned gid) {
  auto it = f.glyphOf.find(gid);
  if (it != f.glyphOf.end()) return it->second;
  uint16_t n = uint16_t(f.glyphs.size());
  f.glyphs.push_back(gid);
  f.glyphOf[gid] = n;
  return n;
}

SourceFont* OfdDev::sourceFont(GfxFont* gf) {
  const Ref* ref = gf->getID();
  std::pair<long long, long long> key =
      ref->num >= 0 ? std::pair<long long, long long>{ref->num, ref->gen}
                    : std::pair<long long, long long>{-1, (long long)(intptr_t)gf};
  auto it = sources_.find(key);
  if (it == sources_.end()) it = sources_.emplace(key, loadSourceFont(gf, xref_)).first;
  SourceFont* sf = it->second.get();
  if (sf->error) {
    error = Error::Wrap("字体 " + sf->name + " 无法读取", sf->error);
    return nullptr;
  }
  return sf;
}

// The font of the run being collected is tried first, so that the run goes on.
bool OfdDev::pickGlyph(SourceFont& sf, unsigned gid, char32_t ch, int& out, char32_t& written) {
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

Error OfdDev::writeFonts(std::string& xml, std::vector<PackageEntry>& entries, int64_t time) {
  for (OutFont& f : outFonts_) {
    OpenTypeFont otf;
    otf.familyName = "KS" + std::to_string(f.id) + "-" + f.source->name;
    otf.ascent = f.source->program.ascent();
    otf.descent = f.source->program.descent();
    otf.created = time;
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

}  // namespace kestrin::ofd
