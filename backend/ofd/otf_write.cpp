#include "backend/ofd/otf_write.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kestrin {
namespace {

// Big-endian writers.
void put8(std::string& s, unsigned v) { s.push_back(char(v & 0xff)); }
void put16(std::string& s, unsigned v) {
  put8(s, v >> 8);
  put8(s, v);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xffff);
}
void putTag(std::string& s, const char* tag) { s.append(tag, 4); }

int rounded(double v) { return int(std::lround(v)); }

// A number of a Type 2 charstring.
void csNumber(std::string& s, int v) {
  if (v >= -107 && v <= 107) {
    put8(s, unsigned(v + 139));
  } else if (v >= 108 && v <= 1131) {
    put8(s, unsigned(((v - 108) >> 8) + 247));
    put8(s, unsigned((v - 108) & 0xff));
  } else if (v >= -1131 && v <= -108) {
    put8(s, unsigned(((-v - 108) >> 8) + 251));
    put8(s, unsigned((-v - 108) & 0xff));
  } else {
    put8(s, 28);
    put16(s, unsigned(uint16_t(int16_t(std::clamp(v, -32768, 32767)))));
  }
}

// A number of a DICT, always in five bytes so that offsets can be written before they are known.
void dictInt32(std::string& s, int32_t v) {
  put8(s, 29);
  put32(s, uint32_t(v));
}
void dictInt(std::string& s, int v) {
  if (v >= -107 && v <= 107) {
    put8(s, unsigned(v + 139));
  } else {
    dictInt32(s, v);
  }
}

// A CFF INDEX of the items.
std::string cffIndex(const std::vector<std::string>& items) {
  std::string s;
  put16(s, unsigned(items.size()));
  if (items.empty()) return s;
  size_t total = 1;
  for (const std::string& it : items) total += it.size();
  unsigned offSize = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
  put8(s, offSize);
  auto putOff = [&](size_t off) {
    for (int b = int(offSize) - 1; b >= 0; --b) put8(s, unsigned(off >> (8 * b)));
  };
  size_t off = 1;
  putOff(off);
  for (const std::string& it : items) putOff(off += it.size());
  for (const std::string& it : items) s += it;
  return s;
}

std::string charstring(const GlyphOutline& g) {
  std::string s;
  int width = rounded(g.advance);
  bool widthDone = width == 0;  // defaultWidthX is 0
  auto width1 = [&]() {
    if (!widthDone) csNumber(s, width);
    widthDone = true;
  };
  int cx = 0, cy = 0;
  for (const OutlineStep& st : g.steps) {
    int x = rounded(st.x), y = rounded(st.y);
    if (st.kind == OutlineStep::Move) {
      width1();
      csNumber(s, x - cx);
      csNumber(s, y - cy);
      put8(s, 21);  // rmoveto
    } else if (st.kind == OutlineStep::Line) {
      csNumber(s, x - cx);
      csNumber(s, y - cy);
      put8(s, 5);  // rlineto
    } else {
      int x1 = rounded(st.x1), y1 = rounded(st.y1), x2 = rounded(st.x2), y2 = rounded(st.y2);
      csNumber(s, x1 - cx);
      csNumber(s, y1 - cy);
      csNumber(s, x2 - x1);
      csNumber(s, y2 - y1);
      csNumber(s, x - x2);
      csNumber(s, y - y2);
      put8(s, 8);  // rrcurveto
    }
    cx = x;
    cy = y;
  }
  width1();
  put8(s, 14);  // endchar
  return s;
}

std::string cffTable(const OpenTypeFont& f, const std::string& psName, int bbox[4]) {
  std::string header = {1, 0, 4, 4};
  std::string names = cffIndex({psName});
  size_t n = f.glyphs.size();
  std::vector<std::string> strings;
  strings.reserve(n);
  for (size_t i = 1; i < n; ++i) strings.push_back(std::string(1, 'g').append(std::to_string(i)));
  std::string stringIndex = cffIndex(strings);
  std::string gsubrs = cffIndex({});
  std::string charset;
  if (n > 1) {
    put8(charset, 2);  // format 2: one range of SIDs from 391 (the first custom string)
    put16(charset, 391);
    put16(charset, unsigned(n - 2));
  } else {
    put8(charset, 0);
  }
  std::vector<std::string> glyphs;
  glyphs.reserve(n);
  for (const GlyphOutline& g : f.glyphs) glyphs.push_back(charstring(g));
  std::string charStrings = cffIndex(glyphs);
  std::string priv;
  put8(priv, 139);
  put8(priv, 20);  // defaultWidthX 0
  put8(priv, 139);
  put8(priv, 21);  // nominalWidthX 0

  // The top DICT has a fixed size: every offset in it takes five bytes.
  auto topDict = [&](size_t charsetOff, size_t charStringsOff, size_t privOff) {
    std::string d;
    for (int i = 0; i < 4; ++i) dictInt(d, bbox[i]);
    put8(d, 5);  // FontBBox
    dictInt32(d, int32_t(charsetOff));
    put8(d, 15);
    dictInt32(d, int32_t(charStringsOff));
    put8(d, 17);
    dictInt32(d, int32_t(priv.size()));
    dictInt32(d, int32_t(privOff));
    put8(d, 18);
    return d;
  };
  size_t topSize = cffIndex({topDict(0, 0, 0)}).size();
  size_t charsetOff = header.size() + names.size() + topSize + stringIndex.size() + gsubrs.size();
  size_t charStringsOff = charsetOff + charset.size();
  size_t privOff = charStringsOff + charStrings.size();
  std::string top = cffIndex({topDict(charsetOff, charStringsOff, privOff)});
  return header + names + top + stringIndex + gsubrs + charset + charStrings + priv;
}

std::string cmapTable(const std::vector<std::pair<char32_t, uint16_t>>& map) {
  // Format 4 for the basic plane: one segment a character, then the closing segment.
  std::vector<std::pair<char32_t, uint16_t>> bmp;
  // (at most 8000 of them: the subtable's length has sixteen bits; format 12 holds them all)
  for (const auto& m : map)
    if (m.first < 0xffff && bmp.size() < 8000) bmp.push_back(m);
  std::string f4;
  unsigned segs = unsigned(bmp.size()) + 1;
  put16(f4, 4);
  put16(f4, 0);  // length, set below
  put16(f4, 0);
  put16(f4, segs * 2);
  unsigned p = 1, e = 0;
  while (p * 2 <= segs) {
    p *= 2;
    ++e;
  }
  put16(f4, p * 2);
  put16(f4, e);
  put16(f4, segs * 2 - p * 2);
  for (const auto& m : bmp) put16(f4, m.first);
  put16(f4, 0xffff);
  put16(f4, 0);
  for (const auto& m : bmp) put16(f4, m.first);  // start codes
  put16(f4, 0xffff);
  for (const auto& m : bmp) put16(f4, uint16_t(m.second - m.first));  // idDelta
  put16(f4, 1);
  for (size_t i = 0; i < segs; ++i) put16(f4, 0);  // idRangeOffset
  f4[2] = char(f4.size() >> 8);
  f4[3] = char(f4.size() & 0xff);

  // Format 12 for every character.
  std::string f12;
  put16(f12, 12);
  put16(f12, 0);
  put32(f12, uint32_t(16 + 12 * map.size()));
  put32(f12, 0);
  put32(f12, uint32_t(map.size()));
  for (const auto& m : map) {
    put32(f12, m.first);
    put32(f12, m.first);
    put32(f12, m.second);
  }

  std::string s;
  put16(s, 0);
  put16(s, 2);
  put16(s, 3);
  put16(s, 1);
  put32(s, 4 + 2 * 8);
  put16(s, 3);
  put16(s, 10);
  put32(s, uint32_t(4 + 2 * 8 + f4.size()));
  return s + f4 + f12;
}

// A name record's string in UTF-16BE (the names here are ASCII).
std::string nameTable(const std::string& family, const std::string& psName) {
  const std::vector<std::pair<unsigned, std::string>> recs = {
      {1, family}, {2, "Regular"}, {3, psName}, {4, family}, {5, "Version 1.0"}, {6, psName}};
  std::string strings, s;
  put16(s, 0);
  put16(s, unsigned(recs.size()));
  put16(s, unsigned(6 + 12 * recs.size()));
  for (const auto& [id, text] : recs) {
    std::string u;
    for (char c : text) put16(u, uint8_t(c));
    put16(s, 3);
    put16(s, 1);
    put16(s, 0x409);
    put16(s, id);
    put16(s, unsigned(u.size()));
    put16(s, unsigned(strings.size()));
    strings += u;
  }
  return s + strings;
}

uint32_t checksum(const std::string& t) {
  uint32_t sum = 0;
  for (size_t i = 0; i < t.size(); i += 4) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k)
      v = (v << 8) | (i + k < t.size() ? uint8_t(t[i + k]) : 0u);
    sum += v;
  }
  return sum;
}

std::string postScriptName(const std::string& family) {
  std::string ps;
  for (char c : family)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
      ps.push_back(c);
  if (ps.empty()) ps = "Font";
  return ps.substr(0, 60);
}

}  // namespace

Error writeOpenTypeFont(const OpenTypeFont& f, std::string& out) {
  out.clear();
  size_t n = f.glyphs.size();
  if (n == 0) return Error::New("字体没有字形");
  if (n > kMaxFontGlyphs) return Error::New("字体的字形超过 " + std::to_string(kMaxFontGlyphs) + " 个");
  std::vector<std::pair<char32_t, uint16_t>> map = f.cmap;
  std::sort(map.begin(), map.end());
  for (size_t i = 0; i < map.size(); ++i) {
    if (map[i].second >= n) return Error::New("字符映射指向不存在的字形");
    if (i > 0 && map[i].first == map[i - 1].first) return Error::New("同一字符映射了两个字形");
  }

  int bbox[4] = {0, 0, 0, 0};
  bool any = false;
  int maxAdvance = 0;
  for (const GlyphOutline& g : f.glyphs) {
    maxAdvance = std::max(maxAdvance, rounded(g.advance));
    for (const OutlineStep& st : g.steps) {
      std::vector<std::pair<double, double>> pts = {{st.x, st.y}};
      if (st.kind == OutlineStep::Cubic) pts.insert(pts.end(), {{st.x1, st.y1}, {st.x2, st.y2}});
      for (auto [x, y] : pts) {
        int ix = rounded(x), iy = rounded(y);
        if (!any) {
          bbox[0] = bbox[2] = ix;
          bbox[1] = bbox[3] = iy;
          any = true;
        }
        bbox[0] = std::min(bbox[0], ix);
        bbox[1] = std::min(bbox[1], iy);
        bbox[2] = std::max(bbox[2], ix);
        bbox[3] = std::max(bbox[3], iy);
      }
    }
  }
  std::string ps = postScriptName(f.familyName);
  int asc = rounded(f.ascent), desc = rounded(f.descent);

  std::map<std::string, std::string> tables;
  tables["CFF "] = cffTable(f, ps, bbox);
  tables["cmap"] = cmapTable(map);
  tables["name"] = nameTable(ps, ps);

  std::string head;
  put32(head, 0x00010000);
  put32(head, 0x00010000);  // fontRevision
  put32(head, 0);           // checkSumAdjustment, set below
  put32(head, 0x5F0F3CF5);
  put16(head, 0x000B);  // baseline at y=0, left sidebearing at x=0, integer scaling
  put16(head, 1000);
  // created and modified: LONGDATETIME, seconds since 1904-01-01 00:00 UTC.
  const uint64_t since1904 = uint64_t(std::max<int64_t>(f.created, 0)) + 2082844800u;
  for (int i = 0; i < 2; ++i) {
    put32(head, uint32_t(since1904 >> 32));
    put32(head, uint32_t(since1904));
  }
  for (int i = 0; i < 4; ++i) put16(head, uint16_t(int16_t(bbox[i])));
  put16(head, 0);  // macStyle
  put16(head, 8);  // lowestRecPPEM
  put16(head, 2);
  put16(head, 0);  // indexToLocFormat (unused with CFF)
  put16(head, 0);
  tables["head"] = head;

  std::string hhea;
  put32(hhea, 0x00010000);
  put16(hhea, uint16_t(int16_t(asc)));
  put16(hhea, uint16_t(int16_t(desc)));
  put16(hhea, 0);
  put16(hhea, unsigned(maxAdvance));
  put16(hhea, uint16_t(int16_t(bbox[0])));
  put16(hhea, 0);  // minRightSideBearing (informative)
  put16(hhea, uint16_t(int16_t(bbox[2])));
  put16(hhea, 1);
  put16(hhea, 0);
  put16(hhea, 0);
  for (int i = 0; i < 4; ++i) put16(hhea, 0);
  put16(hhea, 0);
  put16(hhea, unsigned(n));
  tables["hhea"] = hhea;

  std::string hmtx;
  for (const GlyphOutline& g : f.glyphs) {
    int lsb = 0;
    bool first = true;
    for (const OutlineStep& st : g.steps) {
      int x = rounded(st.kind == OutlineStep::Cubic ? std::min({st.x, st.x1, st.x2}) : st.x);
      lsb = first ? x : std::min(lsb, x);
      first = false;
    }
    put16(hmtx, unsigned(std::max(0, rounded(g.advance))));
    put16(hmtx, uint16_t(int16_t(lsb)));
  }
  tables["hmtx"] = hmtx;

  std::string maxp;
  put32(maxp, 0x00005000);
  put16(maxp, unsigned(n));
  tables["maxp"] = maxp;

  std::string os2;
  put16(os2, 4);
  put16(os2, 1000);  // xAvgCharWidth
  put16(os2, 400);
  put16(os2, 5);
  put16(os2, 0);  // fsType: installable embedding
  for (int i = 0; i < 10; ++i) put16(os2, 0);  // sub/superscript and strikeout metrics
  put16(os2, 0);                               // sFamilyClass
  for (int i = 0; i < 10; ++i) put8(os2, 0);   // panose
  for (int i = 0; i < 4; ++i) put32(os2, 0);   // unicode ranges
  putTag(os2, "KSTR");
  put16(os2, 0x40);  // fsSelection: regular
  char32_t first = map.empty() ? 0x20 : map.front().first, last = map.empty() ? 0x20 : map.back().first;
  put16(os2, unsigned(std::min<char32_t>(first, 0xffff)));
  put16(os2, unsigned(std::min<char32_t>(last, 0xffff)));
  put16(os2, uint16_t(int16_t(asc)));
  put16(os2, uint16_t(int16_t(desc)));
  put16(os2, 0);
  put16(os2, unsigned(std::max(asc, 0)));
  put16(os2, unsigned(std::max(-desc, 0)));
  put32(os2, 0);
  put32(os2, 0);  // code page ranges
  put16(os2, 0);
  put16(os2, 0);  // xHeight, capHeight
  put16(os2, 0);
  put16(os2, 0x20);
  put16(os2, 0);  // default, break char, max context
  tables["OS/2"] = os2;

  std::string post;
  put32(post, 0x00030000);
  for (int i = 0; i < 7; ++i) put32(post, 0);
  tables["post"] = post;

  // The table directory, sorted by tag, then the tables each padded to four bytes.
  unsigned count = unsigned(tables.size());
  unsigned p = 1, e = 0;
  while (p * 2 <= count) {
    p *= 2;
    ++e;
  }
  out.clear();
  putTag(out, "OTTO");
  put16(out, count);
  put16(out, p * 16);
  put16(out, e);
  put16(out, count * 16 - p * 16);
  size_t offset = 12 + 16 * count;
  size_t headOffset = 0;
  std::string body;
  for (const auto& [tag, data] : tables) {
    putTag(out, tag.c_str());
    put32(out, checksum(data));
    put32(out, uint32_t(offset + body.size()));
    put32(out, uint32_t(data.size()));
    if (tag == "head") headOffset = offset + body.size();
    body += data;
    while (body.size() % 4) body.push_back('\0');
  }
  out += body;
  uint32_t adjust = 0xB1B0AFBA - checksum(out);
  for (int b = 0; b < 4; ++b) out[headOffset + 8 + size_t(b)] = char((adjust >> (24 - 8 * b)) & 0xff);
  return {};
}

}  // namespace kestrin
