// The OFD writer on small PDFs written here: the package's parts parse and refer to one
// another, text, rules, shapes and images land where the PDF puts them, the embedded fonts
// show the PDF's glyphs for the characters of the text, a shading becomes an image, and the
// bounds end in a message with nothing written.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include "backend/base/fsutil.h"
#include "backend/base/log.h"
#include "backend/base/pngio.h"
#include "backend/base/zipio.h"
#include "backend/ofd/ofd_writer.h"
#include "backend/ofd/ofd_xml.h"
#include "tests/support/ofd_read.h"
#include "tests/support/ofd_schema.h"
#include "tests/support/pdf_maker.h"

namespace kestrin {
namespace {

constexpr double kMM = 25.4 / 72;
constexpr double kPageH = 842;
const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// PdfObjects collects the numbered objects of a test PDF.
struct PdfObjects {
  std::vector<std::string> bodies;
  int add(std::string body) {
    bodies.push_back(std::move(body));
    return int(bodies.size());
  }
  int stream(const std::string& dict, const std::string& data) {
    return add("<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream");
  }
  std::string finish(int catalog) const { return test::pdfFromObjects(bodies, catalog); }
};

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

// Face is a FreeType face of a file or of bytes in memory.
struct Face {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  std::string bytes;
  explicit Face(std::string data) : bytes(std::move(data)) {
    FT_Init_FreeType(&lib);
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()),
                           FT_Long(bytes.size()), 0, &face))
      face = nullptr;
  }
  ~Face() {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  // shape is the glyph's outline in 1/1000 em, rounded: its point count and bounding box.
  std::vector<long> shape(unsigned gid) const {
    if (FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) return {};
    FT_BBox b;
    FT_Outline_Get_CBox(&face->glyph->outline, &b);
    double s = 1000.0 / face->units_per_EM;
    return {long(face->glyph->outline.n_contours), std::lround(b.xMin * s), std::lround(b.yMin * s),
            std::lround(b.xMax * s), std::lround(b.yMax * s)};
  }
};

std::string readFixedFile(const char* path) {
  std::string s;
  EXPECT_FALSE(readFile(path, s)) << path;
  return s;
}

// The glyphs the test PDF draws, from the system's DejaVu Sans.
struct Glyphs {
  unsigned A, B, C, X, Y, Z, space, fi;
};

Glyphs glyphsOf(const Face& f) {
  auto g = [&](char32_t c) { return FT_Get_Char_Index(f.face, c); };
  return {g('A'), g('B'), g('C'), g('X'), g('Y'), g('Z'), g(' '), g(0xFB01)};
}

// samplePDF is one page with text in an embedded TrueType CID font (Identity-H, every glyph
// 500/1000 em wide), a red rule, a blue rectangle, a 2×1 image and an axial shading clipped to
// a rectangle. Its ToUnicode map gives 'Y''s glyph the character X (as a second glyph for X),
// 'Z''s glyph no character, the ligature's glyph the two characters "fi" and the empty glyph of
// the space U+200D ZERO WIDTH JOINER (LibreOffice maps an empty glyph to whichever character
// used it first).
// extra is drawn after all that, in the same resources.
std::string samplePDF(const std::string& fontBytes, const Glyphs& g, bool brokenFont = false,
                      const std::string& extra = "",
                      const std::string& baseFont = "ABCDEF+DejaVuSans") {
  PdfObjects o;
  int fontFile = o.stream("", brokenFont ? std::string("not a font") : fontBytes);
  std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def "
      "1 begincodespacerange <0000> <FFFF> endcodespacerange 7 beginbfchar\n"
      "<" + hex4(g.A) + "> <0041>\n<" + hex4(g.B) + "> <0042>\n<" + hex4(g.C) + "> <0043>\n<" +
      hex4(g.X) + "> <0058>\n<" + hex4(g.Y) + "> <0058>\n<" + hex4(g.fi) + "> <00660069>\n<" +
      hex4(g.space) + "> <200D>\n"
      "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  int toUnicode = o.stream("", cmap);
  int descriptor = o.add("<< /Type /FontDescriptor /FontName /" + baseFont + " /Flags 32 "
                         "/FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 "
                         "/Descent -236 /CapHeight 700 /StemV 80 /FontFile2 " +
                         std::to_string(fontFile) + " 0 R >>");
  int cidFont = o.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + baseFont + " "
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                      "/FontDescriptor " + std::to_string(descriptor) +
                      " 0 R /DW 500 /CIDToGIDMap /Identity >>");
  int font = o.add("<< /Type /Font /Subtype /Type0 /BaseFont /" + baseFont + " /Encoding "
                   "/Identity-H /DescendantFonts [" + std::to_string(cidFont) +
                   " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>");
  int image = o.stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace "
                       "/DeviceRGB /BitsPerComponent 8",
                       std::string("\xff\x00\x00\x00\xff\x00", 6));
  int shading = o.add("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [100 0 300 0] "
                      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> "
                      "/Extend [true true] >>");
  auto codes = [](std::initializer_list<unsigned> gids) {
    std::string s = "<";
    for (unsigned gid : gids) s += hex4(gid);
    return s + ">";
  };
  std::string content =
      "BT /F1 12 Tf 1 0 0 1 72 700 Tm " + codes({g.A, g.B, g.C}) + " Tj ET\n"
      "BT /F1 12 Tf 1 0 0 1 72 680 Tm " + codes({g.X, g.Y, g.Z, g.fi}) + " Tj ET\n"
      "1 0 0 RG 2 w 56.7 600 m 538.6 600 l S\n"
      "0 0 1 rg 100 500 50 20 re f\n"
      "q 40 0 0 20 300 300 cm /Im1 Do Q\n"
      "q 100 100 200 50 re W n /Sh1 sh Q\n" + extra;
  int contents = o.stream("", content);
  int pages = int(o.bodies.size()) + 2;
  int page = o.add("<< /Type /Page /Parent " + std::to_string(pages) +
                   " 0 R /MediaBox [0 0 595 842] /Contents " + std::to_string(contents) +
                   " 0 R /Resources << /Font << /F1 " + std::to_string(font) +
                   " 0 R >> /XObject << /Im1 " + std::to_string(image) +
                   " 0 R >> /Shading << /Sh1 " + std::to_string(shading) + " 0 R >> >> >>");
  o.add("<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  int catalog = o.add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  return o.finish(catalog);
}

// Package holds the entries of an OFD package and their parsed XML parts.
struct Package {
  std::map<std::string, std::string> entries;
  std::map<std::string, xmlDocPtr> parts;
  ~Package() {
    for (auto& [name, doc] : parts) xmlFreeDoc(doc);
  }
  explicit Package(const std::string& ofd) {
    EXPECT_EQ(test::ofdSchemaProblems(ofd), "") << "the package breaks the GB/T 33190 schemas";
    ZipArchive zip;
    EXPECT_FALSE(openZipBytes(ofd, zip));
    for (int64_t i = 0; i < zipEntryCount(zip); ++i) {
      ZipEntryInfo info;
      EXPECT_FALSE(zipEntryInfo(zip, i, info));
      std::string bytes;
      EXPECT_FALSE(readZipEntry(zip, i, bytes));
      entries[info.name] = bytes;
      if (info.name.size() > 4 && info.name.substr(info.name.size() - 4) == ".xml") {
        xmlDocPtr doc = xmlReadMemory(bytes.data(), int(bytes.size()), info.name.c_str(), nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
        EXPECT_NE(doc, nullptr) << info.name << " is not well-formed";
        if (doc) parts[info.name] = doc;
      }
    }
  }
};



std::string local(xmlNodePtr n) { return reinterpret_cast<const char*>(n->name); }

template <class F>
void walkDoc(xmlDocPtr d, const F& f) {
  test::walkElements(xmlDocGetRootElement(d), f);
}

using test::numbersIn;
using test::utf32Of;
using test::xmlAttr;
using test::xmlText;

// A text object as the test reads it: absolute position of each character in millimetres.
struct TextRead {
  std::u32string chars;
  std::vector<double> xs;
  double y = 0, size = 0;
  std::string font;
  std::string fill;
};

std::vector<TextRead> texts(xmlDocPtr page) {
  std::vector<TextRead> out;
  walkDoc(page, [&](xmlNodePtr n) {
    if (local(n) != "TextObject") return;
    std::vector<double> b = numbersIn(xmlAttr(n, "Boundary"));
    TextRead t;
    t.size = std::stod(xmlAttr(n, "Size"));
    t.font = xmlAttr(n, "Font");
    for (xmlNodePtr c = n->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      if (local(c) == "FillColor") t.fill = xmlAttr(c, "Value");
      if (local(c) != "TextCode") continue;
      t.chars = utf32Of(xmlText(c));
      double x = b[0] + std::stod(xmlAttr(c, "X"));
      t.y = b[1] + std::stod(xmlAttr(c, "Y"));
      std::vector<double> d = numbersIn(xmlAttr(c, "DeltaX"));
      for (size_t i = 0; i < t.chars.size(); ++i) {
        t.xs.push_back(x);
        if (i < d.size()) x += d[i];
      }
      EXPECT_GE(d.size() + 1, t.chars.size()) << "a DeltaX for every character after the first";
    }
    out.push_back(t);
  });
  return out;
}

struct OfdWriter : ::testing::Test {
  std::string fontBytes = readFixedFile(kFontPath);
  Face source{fontBytes};
  Glyphs g = glyphsOf(source);
};

TEST_F(OfdWriter, PartsParseAndEveryReferenceResolves) {
  std::string ofd;
  OfdInfo info;
  info.title = "关于<测试>的通知 & 附件";
  info.creatorVersion = "9.9";
  info.creationDate = "2026-01-02";
  ASSERT_FALSE(PdfToOfd(samplePDF(fontBytes, g), info, ofd));
  Package p(ofd);
  for (const char* part : {"OFD.xml", "Doc_0/Document.xml", "Doc_0/PublicRes.xml",
                           "Doc_0/DocumentRes.xml", "Doc_0/Pages/Page_0/Content.xml"})
    ASSERT_TRUE(p.parts.count(part)) << part;

  std::map<std::string, std::string> docInfo;
  walkDoc(p.parts["OFD.xml"], [&](xmlNodePtr n) { docInfo[local(n)] = xmlText(n); });
  EXPECT_EQ(docInfo["Title"], info.title);
  EXPECT_EQ(docInfo["Creator"], "墨衡");
  EXPECT_EQ(docInfo["CreatorVersion"], "9.9");
  EXPECT_EQ(docInfo["CreationDate"], "2026-01-02");
  EXPECT_EQ(docInfo["DocRoot"], "Doc_0/Document.xml");
  EXPECT_EQ(docInfo["DocID"].size(), 32u);

  // Every ID is unique; MaxUnitID is the largest; each reference names an ID of the right kind.
  std::map<std::string, std::string> kindOf;  // ID → element
  std::vector<std::pair<std::string, std::string>> refs;  // (ID, kind wanted)
  std::set<std::string> files;
  int maxUnit = -1;
  for (auto& [name, doc] : p.parts) {
    std::string dir = name.substr(0, name.rfind('/') + 1);
    std::string base = dir;
    walkDoc(doc, [&](xmlNodePtr n) {
      std::string id = xmlAttr(n, "ID");
      if (!id.empty()) {
        EXPECT_EQ(kindOf.count(id), 0u) << "ID " << id << " twice";
        kindOf[id] = local(n);
      }
      if (local(n) == "Res") base = dir + xmlAttr(n, "BaseLoc") + "/";
      if (local(n) == "MaxUnitID") maxUnit = std::stoi(xmlText(n));
      if (local(n) == "TextObject") refs.push_back({xmlAttr(n, "Font"), "Font"});
      if (local(n) == "ImageObject") refs.push_back({xmlAttr(n, "ResourceID"), "MultiMedia"});
      if (local(n) == "DefaultCS") refs.push_back({xmlText(n), "ColorSpace"});
      if (local(n) == "FontFile" || local(n) == "MediaFile") files.insert(base + xmlText(n));
      if (local(n) == "Page" && !xmlAttr(n, "BaseLoc").empty()) files.insert(dir + xmlAttr(n, "BaseLoc"));
      if (local(n) == "PublicRes" || local(n) == "DocumentRes") files.insert(dir + xmlText(n));
    });
  }
  int largest = 0;
  for (auto& [id, kind] : kindOf) largest = std::max(largest, std::stoi(id));
  EXPECT_EQ(maxUnit, largest);
  ASSERT_FALSE(refs.empty());
  for (auto& [id, kind] : refs) EXPECT_EQ(kindOf[id], kind) << "reference " << id;
  EXPECT_EQ(files.size(), 3u + 2u + 2u) << "a page, two resource parts, two fonts, two images";
  for (const std::string& f : files) EXPECT_TRUE(p.entries.count(f)) << f << " is missing";
}

// Whatever text reaches the package — the title, the creator, a font's name as the PDF spells
// it — goes through one escaping: the parts parse, the schemas hold, and the text reads as it
// was given less what XML cannot carry (controls, non-characters) and with U+FFFD for bytes that
// are not UTF-8. 宋体 is named in GBK bytes, as PDFs from Chinese Windows programs name it.
TEST_F(OfdWriter, TextThatXMLCannotCarryIsLeftOutEverywhere) {
  struct Case {
    const char* name;
    std::string title, creator, baseFont;
    std::string wantTitle, wantCreator, wantFont;
  };
  const Case cases[] = {
      {"non-characters", "关于\xEF\xBF\xBE测试\xEF\xBF\xBF的函\xEF\xB7\x90", "墨衡", "ABCDEF+DejaVuSans",
       "关于测试的函", "墨衡", "DejaVuSans"},
      {"controls", "关于\x01测\x1B试\t的\n函\xC2\x85", "墨\x7F衡", "DejaVu#01Sans",
       "关于测试的函", "墨衡", "DejaVuSans"},
      {"markup and broken bytes", "<a & \"b\">\xFF\xC3", "墨衡\xED\xA0\x80", "#CB#CE#CC#E5",
       "<a & \"b\">\uFFFD\uFFFD", "墨衡\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfdInfo info;
    info.title = c.title;
    info.creator = c.creator;
    std::string ofd;
    ASSERT_FALSE(PdfToOfd(samplePDF(fontBytes, g, false, "", c.baseFont), info, ofd));
    Package p(ofd);
    ASSERT_TRUE(p.parts.count("OFD.xml"));
    ASSERT_TRUE(p.parts.count("Doc_0/PublicRes.xml"));
    std::map<std::string, std::string> docInfo;
    walkDoc(p.parts["OFD.xml"], [&](xmlNodePtr n) { docInfo[local(n)] = xmlText(n); });
    EXPECT_EQ(docInfo["Title"], c.wantTitle);
    EXPECT_EQ(docInfo["Creator"], c.wantCreator);
    std::set<std::string> names;
    walkDoc(p.parts["Doc_0/PublicRes.xml"], [&](xmlNodePtr n) {
      if (local(n) == "Font") names.insert(xmlAttr(n, "FontName"));
    });
    EXPECT_EQ(names, std::set<std::string>{c.wantFont});
  }
}

// The last guard before the package is built: a part that does not parse is named in Chinese,
// the parser's English goes to the log.
TEST(OfdParts, APartThatDoesNotParseIsRefusedByName) {
  std::vector<std::string> log;
  LogSink old = setLogSink([&](const std::string& line) { log.push_back(line); });
  Error bad = ofd::checkPart("Doc_0/Pages/Page_0/Content.xml", "<a>\n<b></a>");
  Error good = ofd::checkPart("OFD.xml", "<?xml version=\"1.0\"?><a x=\"&amp;\">\xE5\xA2\xA8</a>");
  setLogSink(old);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad.message(), "部件 Doc_0/Pages/Page_0/Content.xml 不是正确的 XML（第 2 行）");
  EXPECT_FALSE(good) << good.message();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("Content.xml: "), std::string::npos) << log[0];
}

TEST_F(OfdWriter, TextSitsWhereThePDFPutsItInFontsThatShowItsGlyphs) {
  std::string ofd;
  ASSERT_FALSE(PdfToOfd(samplePDF(fontBytes, g), {}, ofd));
  Package p(ofd);
  std::vector<TextRead> ts = texts(p.parts["Doc_0/Pages/Page_0/Content.xml"]);
  ASSERT_EQ(ts.size(), 3u) << "ABC, then X, then X (a second glyph), Z and fi in another font";
  EXPECT_EQ(ts[0].chars, U"ABC");
  // 12 pt at (72, 700), each glyph 500/1000 em wide.
  EXPECT_NEAR(ts[0].size, 12 * kMM, 0.001);
  EXPECT_NEAR(ts[0].y, (kPageH - 700) * kMM, 0.002);
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(ts[0].xs[i], (72 + 6.0 * double(i)) * kMM, 0.002);
  EXPECT_EQ(ts[0].fill, "0 0 0");
  EXPECT_EQ(ts[1].chars, U"X");
  EXPECT_NE(ts[2].font, ts[0].font);
  ASSERT_EQ(ts[2].chars.size(), 4u);
  EXPECT_EQ(ts[2].chars[0], U'X');
  EXPECT_TRUE(ts[2].chars[1] >= 0xE000 && ts[2].chars[1] <= 0xF8FF)
      << "a glyph without a character gets one of the private use area";
  EXPECT_NEAR(ts[2].xs[1], (72 + 12.0) * kMM, 0.002);
  // The ligature: "f" with its glyph, "i" with an empty one halfway along its advance.
  EXPECT_EQ(ts[2].chars[2], U'f');
  EXPECT_EQ(ts[2].chars[3], U'i');
  EXPECT_NEAR(ts[2].xs[2], (72 + 18.0) * kMM, 0.002);
  EXPECT_NEAR(ts[2].xs[3], (72 + 21.0) * kMM, 0.002);

  // Each font's cmap leads from every character of its text to the glyph the PDF drew.
  std::map<std::string, std::string> fontFiles;
  walkDoc(p.parts["Doc_0/PublicRes.xml"], [&](xmlNodePtr n) {
    if (local(n) != "Font") return;
    for (xmlNodePtr c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) fontFiles[xmlAttr(n, "ID")] = "Doc_0/Res/" + xmlText(c);
  });
  const unsigned none = ~0u;  // an empty glyph
  const std::vector<std::vector<unsigned>> drawn = {{g.A, g.B, g.C}, {g.X}, {g.Y, g.Z, g.fi, none}};
  for (size_t k = 0; k < ts.size(); ++k) {
    Face written(p.entries[fontFiles[ts[k].font]]);
    ASSERT_NE(written.face, nullptr) << "font " << ts[k].font << " loads";
    for (size_t i = 0; i < ts[k].chars.size(); ++i) {
      FT_UInt gid = FT_Get_Char_Index(written.face, ts[k].chars[i]);
      ASSERT_NE(gid, 0u) << "character " << uint32_t(ts[k].chars[i]) << " of run " << k;
      std::vector<long> want = drawn[k][i] == none ? std::vector<long>{0, 0, 0, 0, 0}
                                                   : source.shape(drawn[k][i]);
      EXPECT_EQ(written.shape(gid), want) << "run " << k << " char " << i;
    }
  }
}

// The embedded fonts were made by this export: their creation and modification times (seconds
// since 1904 in the head table) are the export's, and the package's creation date is its day.
TEST_F(OfdWriter, EmbeddedFontsCarryTheExportsTime) {
  const int64_t from1904 = 2082844800;
  std::string ofd;
  const std::time_t before = std::time(nullptr);
  ASSERT_FALSE(PdfToOfd(samplePDF(fontBytes, g), {}, ofd));
  const std::time_t after = std::time(nullptr);
  Package p(ofd);
  int fonts = 0;
  for (auto& [name, bytes] : p.entries) {
    if (!name.ends_with(".otf")) continue;
    ++fonts;
    Face f(bytes);
    ASSERT_NE(f.face, nullptr) << name;
    auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(f.face, FT_SFNT_HEAD));
    ASSERT_NE(head, nullptr) << name;
    for (const FT_ULong* t : {head->Created, head->Modified}) {
      int64_t unix = int64_t((uint64_t(t[0]) << 32) | uint64_t(t[1])) - from1904;
      EXPECT_GE(unix, int64_t(before)) << name;
      EXPECT_LE(unix, int64_t(after)) << name;
    }
  }
  EXPECT_EQ(fonts, 2);
  std::tm tm{};
  localtime_r(&after, &tm);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
  std::string date;
  walkDoc(p.parts["OFD.xml"], [&](xmlNodePtr n) {
    if (local(n) == "CreationDate") date = xmlText(n);
  });
  EXPECT_EQ(date, day);
}

// Where one glyph stands for characters its ToUnicode map does not name, LibreOffice's PDFs give
// them in spans of marked content with an ActualText: a character missing from the font drawn
// as the box of another missing one, the spaces of the page number drawn with the empty glyph
// of a joiner. Each character keeps its own code in the text layer; joiners that LibreOffice
// draws again at an emoji sequence's place (with an empty glyph, nothing between them) add no
// text, those inside a sequence stay.
TEST_F(OfdWriter, ActualTextGivesTheCharactersOfItsGlyphs) {
  auto span = [](const std::string& utf16hex, const std::string& shown) {
    return "/Span << /ActualText <FEFF" + utf16hex + "> >> BDC " + shown + " Tj EMC ";
  };
  auto code = [](unsigned gid) { return std::string(1, '<').append(hex4(gid)).append(1, '>'); };
  const std::string A = code(g.A), B = code(g.B), C = code(g.C), zwj = code(g.space);
  const std::string extra =
      // 🇨 drawn with A's glyph and its ToUnicode, 🇳 with the same glyph and an ActualText.
      "BT /F1 12 Tf 1 0 0 1 72 400 Tm " + A + " Tj " + span("D83CDDF3", A) + "ET\n"
      // "— 1 —": its spaces drawn with the joiner's empty glyph, each with an ActualText.
      "BT /F1 12 Tf 1 0 0 1 72 380 Tm " + A + " Tj " + span("0020", zwj) + B + " Tj " +
      span("0020", zwj) + C + " Tj ET\n"
      // Joiners alone, drawn where a sequence was: no text.
      "BT /F1 12 Tf 1 0 0 1 72 360 Tm <" + hex4(g.space) + hex4(g.space) + hex4(g.space) + "> Tj ET\n"
      // A joiner inside a sequence keeps its code.
      "BT /F1 12 Tf 1 0 0 1 72 340 Tm <" + hex4(g.A) + hex4(g.space) + hex4(g.B) + "> Tj ET\n"
      // Two glyphs for two characters, one glyph for two.
      "BT /F1 12 Tf 1 0 0 1 72 320 Tm " + span("D83CDDE8D83CDDF3", "<" + hex4(g.C) + hex4(g.C) + ">") +
      span("0066006C", B) + "ET\n";
  std::string ofd;
  ASSERT_FALSE(PdfToOfd(samplePDF(fontBytes, g, false, extra), {}, ofd));
  Package p(ofd);
  std::map<long, std::vector<std::pair<double, char32_t>>> lines;  // baseline in pt → (x, char)
  std::map<long, std::string> fontOf;
  for (const TextRead& t : texts(p.parts["Doc_0/Pages/Page_0/Content.xml"])) {
    long line = std::lround(kPageH - t.y / kMM);
    for (size_t i = 0; i < t.chars.size(); ++i) lines[line].push_back({t.xs[i] / kMM, t.chars[i]});
    fontOf[line] = t.font;
  }
  auto text = [&](long line) {
    std::sort(lines[line].begin(), lines[line].end());
    std::u32string s;
    for (auto& [x, c] : lines[line]) s.push_back(c);
    return s;
  };
  EXPECT_EQ(text(400), U"A\U0001F1F3");
  EXPECT_EQ(text(380), U"A B C");
  EXPECT_EQ(text(360), U"");
  EXPECT_EQ(text(340), U"A\u200DB");
  EXPECT_EQ(text(320), U"\U0001F1E8\U0001F1F3fl");
  ASSERT_EQ(lines[320].size(), 4u);
  EXPECT_NEAR(lines[320][3].first - lines[320][2].first, 3, 0.01) << "l halfway along f's glyph";

  // Readers draw 🇳 with A's glyph: the cmap leads both characters there.
  std::map<std::string, std::string> fontFiles;
  walkDoc(p.parts["Doc_0/PublicRes.xml"], [&](xmlNodePtr n) {
    if (local(n) != "Font") return;
    for (xmlNodePtr c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) fontFiles[xmlAttr(n, "ID")] = "Doc_0/Res/" + xmlText(c);
  });
  Face written(p.entries[fontFiles[fontOf[400]]]);
  ASSERT_NE(written.face, nullptr);
  EXPECT_EQ(written.shape(FT_Get_Char_Index(written.face, 0x1F1F3)), source.shape(g.A));
  EXPECT_EQ(written.shape(FT_Get_Char_Index(written.face, 'A')), source.shape(g.A));
}

// A run turned a quarter to the left gets a CTM that takes its characters to the PDF's places.
TEST_F(OfdWriter, TurnedTextCarriesItsDirection) {
  std::string ofd;
  const std::string turned = "BT /F1 12 Tf 0 1 -1 0 300 400 Tm <" + hex4(g.A) + hex4(g.B) + "> Tj ET\n";
  ASSERT_FALSE(PdfToOfd(samplePDF(fontBytes, g, false, turned), {}, ofd));
  Package p(ofd);
  int found = 0;
  walkDoc(p.parts["Doc_0/Pages/Page_0/Content.xml"], [&](xmlNodePtr n) {
    if (local(n) != "TextObject" || xmlAttr(n, "CTM").empty()) return;
    ++found;
    std::vector<double> b = numbersIn(xmlAttr(n, "Boundary")), m = numbersIn(xmlAttr(n, "CTM"));
    ASSERT_EQ(m.size(), 6u);
    EXPECT_NEAR(m[0], 0, 1e-3);
    EXPECT_NEAR(m[1], -1, 1e-3);
    EXPECT_NEAR(m[2], 1, 1e-3);
    EXPECT_NEAR(m[3], 0, 1e-3);
    xmlNodePtr code = n->children;
    while (code && local(code) != "TextCode") code = code->next;
    ASSERT_TRUE(code);
    EXPECT_EQ(xmlText(code), "AB");
    double x = std::stod(xmlAttr(code, "X")), y = std::stod(xmlAttr(code, "Y"));
    std::vector<double> d = numbersIn(xmlAttr(code, "DeltaX"));
    ASSERT_EQ(d.size(), 1u);
    // The page position of each character: the boundary's origin plus the CTM applied.
    auto page = [&](double ix, double iy) {
      return std::pair{b[0] + m[0] * ix + m[2] * iy + m[4], b[1] + m[1] * ix + m[3] * iy + m[5]};
    };
    auto [x0, y0] = page(x, y);
    auto [x1, y1] = page(x + d[0], y);
    EXPECT_NEAR(x0, 300 * kMM, 0.002);
    EXPECT_NEAR(y0, (kPageH - 400) * kMM, 0.002);
    EXPECT_NEAR(x1, 300 * kMM, 0.002);
    EXPECT_NEAR(y1, (kPageH - 406) * kMM, 0.002);
    EXPECT_GE(b[0] + b[2], 300 * kMM) << "the boundary holds the glyphs, left of the baseline";
    EXPECT_LE(b[0], 300 * kMM - 12 * kMM * 0.8);
  });
  EXPECT_EQ(found, 1);
}

TEST_F(OfdWriter, RulesShapesImagesAndShadings) {
  std::vector<std::string> log;
  LogSink old = setLogSink([&](const std::string& line) { log.push_back(line); });
  std::string ofd;
  Error err = PdfToOfd(samplePDF(fontBytes, g), {}, ofd);
  setLogSink(old);
  ASSERT_FALSE(err) << err.message();
  Package p(ofd);
  std::map<std::string, std::string> media;
  walkDoc(p.parts["Doc_0/DocumentRes.xml"], [&](xmlNodePtr n) {
    if (local(n) == "MediaFile") media[xmlAttr(n->parent, "ID")] = "Doc_0/Res/" + xmlText(n);
  });

  struct PathRead {
    std::vector<double> box;
    std::string stroke, fill, data, lineWidth, strokeAttr, fillAttr;
  };
  std::vector<PathRead> paths;
  struct ImageRead {
    std::vector<double> box, ctm;
    RGBAImage img;
  };
  std::vector<ImageRead> images;
  walkDoc(p.parts["Doc_0/Pages/Page_0/Content.xml"], [&](xmlNodePtr n) {
    if (local(n) == "PathObject") {
      PathRead r{numbersIn(xmlAttr(n, "Boundary")), "", "", "", xmlAttr(n, "LineWidth"), xmlAttr(n, "Stroke"),
                 xmlAttr(n, "Fill")};
      for (xmlNodePtr c = n->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (local(c) == "StrokeColor") r.stroke = xmlAttr(c, "Value");
        if (local(c) == "FillColor") r.fill = xmlAttr(c, "Value");
        if (local(c) == "AbbreviatedData") r.data = xmlText(c);
      }
      paths.push_back(r);
    }
    if (local(n) == "ImageObject") {
      ImageRead r{numbersIn(xmlAttr(n, "Boundary")), numbersIn(xmlAttr(n, "CTM")), {}};
      EXPECT_FALSE(decodePNG(p.entries[media[xmlAttr(n, "ResourceID")]], r.img));
      images.push_back(std::move(r));
    }
  });

  ASSERT_EQ(paths.size(), 2u);
  // The red rule: 2 pt wide from x 56.7 to 538.6 at y 600.
  const PathRead& rule = paths[0];
  EXPECT_EQ(rule.stroke, "255 0 0");
  EXPECT_EQ(rule.fillAttr, "");
  EXPECT_NEAR(std::stod(rule.lineWidth), 2 * kMM, 0.001);
  ASSERT_EQ(rule.data[0], 'M');
  std::vector<double> m = numbersIn(rule.data.substr(1, rule.data.find('L') - 1));
  std::vector<double> l = numbersIn(rule.data.substr(rule.data.find('L') + 1));
  ASSERT_EQ(m.size(), 2u);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_NEAR(rule.box[0] + m[0], 56.7 * kMM, 0.002);
  EXPECT_NEAR(rule.box[1] + m[1], (kPageH - 600) * kMM, 0.002);
  EXPECT_NEAR(rule.box[0] + l[0], 538.6 * kMM, 0.002);
  EXPECT_NEAR(rule.box[1] + l[1], (kPageH - 600) * kMM, 0.002);
  // The blue rectangle: filled, not stroked, its corners in place.
  const PathRead& rect = paths[1];
  EXPECT_EQ(rect.fill, "0 0 255");
  EXPECT_EQ(rect.fillAttr, "true");
  EXPECT_EQ(rect.strokeAttr, "false");
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  std::string d = rect.data;
  for (char& c : d)
    if (c >= 'A' && c <= 'Z') c = ' ';
  std::vector<double> all = numbersIn(d);
  for (size_t i = 0; i + 1 < all.size(); i += 2) {
    minX = std::min(minX, rect.box[0] + all[i]);
    maxX = std::max(maxX, rect.box[0] + all[i]);
    minY = std::min(minY, rect.box[1] + all[i + 1]);
    maxY = std::max(maxY, rect.box[1] + all[i + 1]);
  }
  EXPECT_NEAR(minX, 100 * kMM, 0.002);
  EXPECT_NEAR(maxX, 150 * kMM, 0.002);
  EXPECT_NEAR(minY, (kPageH - 520) * kMM, 0.002);
  EXPECT_NEAR(maxY, (kPageH - 500) * kMM, 0.002);

  ASSERT_EQ(images.size(), 2u);
  // The image: 40 × 20 pt at (300, 300), red then green, upright.
  const ImageRead& im = images[0];
  ASSERT_EQ(im.img.width, 2);
  ASSERT_EQ(im.img.height, 1);
  EXPECT_EQ(im.img.pixels[0], 255);
  EXPECT_EQ(im.img.pixels[5], 255);
  EXPECT_NEAR(im.box[0], 300 * kMM, 0.002);
  EXPECT_NEAR(im.box[1], (kPageH - 320) * kMM, 0.002);
  EXPECT_NEAR(im.box[2], 40 * kMM, 0.002);
  EXPECT_NEAR(im.box[3], 20 * kMM, 0.002);
  ASSERT_EQ(im.ctm.size(), 6u);
  EXPECT_NEAR(im.ctm[0], 40 * kMM, 0.002);
  EXPECT_NEAR(im.ctm[3], 20 * kMM, 0.002);
  EXPECT_NEAR(im.ctm[1] + im.ctm[2] + im.ctm[4] + im.ctm[5], 0, 0.002);

  // The shading: an image of its clipped area, red on the left, blue on the right; logged.
  const ImageRead& sh = images[1];
  EXPECT_NEAR(sh.box[0], 100 * kMM, 0.2);
  EXPECT_NEAR(sh.box[1], (kPageH - 150) * kMM, 0.2);
  EXPECT_NEAR(sh.box[2], 200 * kMM, 0.3);
  EXPECT_NEAR(sh.box[3], 50 * kMM, 0.3);
  ASSERT_GT(sh.img.width, 100);
  auto px = [&](int x, int y, int c) {
    return int(sh.img.pixels[(size_t(y) * size_t(sh.img.width) + size_t(x)) * 4 + size_t(c)]);
  };
  int midY = sh.img.height / 2;
  EXPECT_GT(px(3, midY, 0), 200);
  EXPECT_LT(px(3, midY, 2), 50);
  EXPECT_LT(px(sh.img.width - 4, midY, 0), 50);
  EXPECT_GT(px(sh.img.width - 4, midY, 2), 200);
  bool logged = false;
  for (const std::string& line : log) logged = logged || line.find("渐变填充") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(OfdWriter, BoundsAndBadInputEndInAMessageAndNoPackage) {
  const std::string pdf = samplePDF(fontBytes, g);
  struct Case {
    std::string pdf;
    OfdLimits limits;
    std::string want;
  };
  OfdLimits pages, objects, pixels, time, size;
  pages.maxPages = 0;
  objects.maxObjectsPerPage = 3;
  pixels.maxImagePixels = 1;
  time.seconds = 0;
  size.maxFontSizeMM = 1;
  const Case cases[] = {
      {"not a PDF at all", {}, "PDF 无法读取"},
      {"", {}, "PDF 无法读取"},
      {pdf, pages, "页数超过上限 (0)"},
      {pdf, objects, "第 1 页的图形对象超过上限 (3)"},
      {pdf, pixels, "第 1 页的图像过大 (2×1)"},
      {pdf, time, "转换超时 (0 秒)"},
      {pdf, size, "第 1 页的字号超出范围"},
      {samplePDF(fontBytes, g, /*brokenFont=*/true), {}, "字体 DejaVuSans 无法读取"},
  };
  for (const Case& c : cases) {
    std::string ofd = "left over";
    Error err = PdfToOfd(c.pdf, {}, ofd, c.limits);
    ASSERT_TRUE(err) << c.want;
    EXPECT_EQ(err.message().rfind(c.want, 0), 0u) << err.message();
    EXPECT_TRUE(ofd.empty()) << c.want;
  }
}

}  // namespace
}  // namespace kestrin
