// The OFD export through the real LibreOffice: `kestrin ofd` and `kestrin pdf` of the same
// values give the same layout (every character where the PDF draws it, the red rule in place,
// fonts that load and cover the text), and batches write OFD beside or instead of the others.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "backend/base/fsutil.h"
#include "backend/base/zipio.h"
#include "backend/office/pdf_layout.h"
#include "tests/support/fill_fixtures.h"
#include "tests/support/ofd_read.h"
#include "tests/support/ofd_schema.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

constexpr double kMM = 25.4 / 72;

using test::isElement;
using test::numbersIn;
using test::utf32Of;
using test::walkElements;
using test::xmlAttr;
using test::xmlText;

// Glyph is one character the OFD draws: its font, its pen position (mm), its baseline.
struct Glyph {
  char32_t c;
  double x, y;
  std::string font;
};

// RedPath is a red path object's extent in mm.
struct RedPath {
  double x0, x1, y0, y1;
};

struct OfdPages {
  std::vector<std::vector<Glyph>> pages;
  std::vector<std::vector<RedPath>> red;
  std::map<std::string, std::string> fonts;  // font ID → file bytes
};

OfdPages readOFD(const std::string& path) {
  OfdPages out;
  EXPECT_EQ(test::ofdFileSchemaProblems(path), "") << path << " breaks the GB/T 33190 schemas";
  ZipArchive zip;
  EXPECT_FALSE(openZip(path, zip)) << path;
  auto part = [&](const std::string& name) {
    std::string bytes;
    int64_t i = zipEntryIndex(zip, name);
    EXPECT_GE(i, 0) << name;
    if (i >= 0) {
      EXPECT_FALSE(readZipEntry(zip, i, bytes));
    }
    xmlDocPtr doc = xmlReadMemory(bytes.data(), int(bytes.size()), name.c_str(), nullptr, XML_PARSE_NONET);
    EXPECT_NE(doc, nullptr) << name;
    return doc;
  };
  xmlDocPtr res = part("Doc_0/PublicRes.xml");
  if (!res) return out;
  walkElements(xmlDocGetRootElement(res), [&](xmlNodePtr n) {
    if (!isElement(n, "FontFile")) return;
    std::string bytes;
    EXPECT_FALSE(readZipEntry(zip, zipEntryIndex(zip, "Doc_0/Res/" + xmlText(n)), bytes));
    out.fonts[xmlAttr(n->parent, "ID")] = bytes;
  });
  xmlFreeDoc(res);
  for (int p = 0;; ++p) {
    std::string name = "Doc_0/Pages/Page_" + std::to_string(p) + "/Content.xml";
    if (zipEntryIndex(zip, name) < 0) break;
    xmlDocPtr doc = part(name);
    if (!doc) break;
    out.pages.emplace_back();
    out.red.emplace_back();
    walkElements(xmlDocGetRootElement(doc), [&](xmlNodePtr n) {
      std::vector<double> b = numbersIn(xmlAttr(n, "Boundary"));
      if (isElement(n, "TextObject")) {
        for (xmlNodePtr c = n->children; c; c = c->next) {
          if (!isElement(c, "TextCode")) continue;
          std::u32string chars = utf32Of(xmlText(c));
          std::vector<double> d = numbersIn(xmlAttr(c, "DeltaX"));
          double x = b[0] + std::stod(xmlAttr(c, "X")), y = b[1] + std::stod(xmlAttr(c, "Y"));
          for (size_t i = 0; i < chars.size(); ++i) {
            out.pages.back().push_back({chars[i], x, y, xmlAttr(n, "Font")});
            if (i < d.size()) x += d[i];
          }
        }
      }
      if (isElement(n, "PathObject")) {
        bool red = false;
        for (xmlNodePtr c = n->children; c; c = c->next)
          if ((isElement(c, "StrokeColor") || isElement(c, "FillColor")) && xmlAttr(c, "Value") == "255 0 0")
            red = true;
        if (red) out.red.back().push_back({b[0], b[0] + b[2], b[1], b[1] + b[3]});
      }
    });
    xmlFreeDoc(doc);
  }
  return out;
}

std::string writeValues(const test::TempDir& dir, const std::string& id) {
  nlohmann::json j = test::valuesFor(id, test::hardValues());
  std::string path = dir / "values.json";
  test::writeText(path, j.dump());
  return path;
}

TEST(OfdOffice, TheOFDHasThePDFsLayoutAndFontsThatCoverItsText) {
  test::BuiltinData data;
  test::TempDir dir;
  const std::string id = "04.会议纪要";
  const std::string values = writeValues(dir, id);
  for (const char* cmd : {"pdf", "ofd"}) {
    test::ProcessResult r = test::runProcess(
        {test::cliPath(), cmd, id, "-o", dir / (std::string("out.") + cmd), "--values", values});
    ASSERT_EQ(r.exitCode, 0) << cmd << ": " << r.err;
  }
  std::string pdf;
  ASSERT_FALSE(readFile(dir / "out.pdf", pdf));
  OfdPages ofd = readOFD(dir / "out.ofd");
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(pdf.data(), int(pdf.size())));
  ASSERT_TRUE(doc);
  ASSERT_EQ(int(ofd.pages.size()), doc->pages());

  // Every character poppler reads from the PDF is drawn by the OFD at the same pen position,
  // on a baseline within its box.
  size_t compared = 0;
  for (int p = 0; p < doc->pages(); ++p) {
    std::unique_ptr<poppler::page> page(doc->create_page(p));
    std::vector<bool> used(ofd.pages[size_t(p)].size());
    for (const poppler::text_box& box : page->text_list()) {
      poppler::byte_array utf8 = box.text().to_utf8();
      std::u32string chars = utf32Of(std::string(utf8.begin(), utf8.end()));
      for (size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] == ' ' || chars[i] == 0x3000) continue;
        poppler::rectf cb = box.char_bbox(i);
        double x = cb.left() * kMM, top = cb.top() * kMM, bottom = cb.bottom() * kMM;
        bool found = false;
        for (size_t k = 0; k < used.size() && !found; ++k) {
          const Glyph& g = ofd.pages[size_t(p)][k];
          if (used[k] || g.c != chars[i] || std::fabs(g.x - x) > 0.01 || g.y < top || g.y > bottom)
            continue;
          used[k] = found = true;
        }
        EXPECT_TRUE(found) << "page " << p + 1 << ": U+" << std::hex << uint32_t(chars[i])
                           << std::dec << " at x " << x << " mm";
        ++compared;
      }
    }
    for (size_t k = 0; k < used.size(); ++k)
      EXPECT_TRUE(used[k] || ofd.pages[size_t(p)][k].c == ' ') << "page " << p + 1 << ": the OFD draws U+" << std::hex
                           << uint32_t(ofd.pages[size_t(p)][k].c) << " that the PDF has not";
  }
  EXPECT_GT(compared, 50u);

  // The red rule of page one where the PDF draws it (read from its pixels).
  RedPrint red;
  ASSERT_FALSE(redPrint(pdf, 1, 200, red));
  ASSERT_FALSE(red.rules.empty());
  bool ruleFound = false;
  for (const RedPath& r : ofd.red[0]) {
    if (std::fabs((r.y0 + r.y1) / 2 - red.rules[0].y * kMM) < 0.3 &&
        std::fabs(r.x0 - red.rules[0].left * kMM) < 0.5 && std::fabs(r.x1 - red.rules[0].right * kMM) < 0.5)
      ruleFound = true;
  }
  EXPECT_TRUE(ruleFound) << "red rule at " << red.rules[0].y * kMM << " mm";

  // Each embedded font loads and maps every character drawn in it to a glyph. Its line is
  // about an em tall (LibreOffice embeds Type 1 subsets, which carry no line metrics), so a
  // reader that boxes or selects lines by the font's metrics keeps the lines apart.
  FT_Library lib;
  ASSERT_FALSE(FT_Init_FreeType(&lib));
  std::map<std::string, FT_Face> faces;
  for (auto& [fid, bytes] : ofd.fonts) {
    FT_Face face = nullptr;
    EXPECT_FALSE(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                    FT_Long(bytes.size()), 0, &face)) << "font " << fid;
    faces[fid] = face;
    if (!face) continue;
    double line = double(face->ascender - face->descender) / face->units_per_EM;
    EXPECT_GE(line, 0.9) << "font " << fid;
    EXPECT_LE(line, 1.5) << "font " << fid;
  }
  for (const auto& page : ofd.pages)
    for (const Glyph& g : page) {
      FT_Face face = faces[g.font];
      ASSERT_TRUE(face) << "font " << g.font;
      EXPECT_NE(FT_Get_Char_Index(face, g.c), 0u) << "U+" << std::hex << uint32_t(g.c);
    }
  for (auto& [fid, face] : faces)
    if (face) FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

// lineTexts puts a page's characters into lines by baseline, each in x order, top to bottom.
std::vector<std::u32string> lineTexts(const std::vector<Glyph>& page) {
  std::map<long, std::vector<std::pair<double, char32_t>>> lines;
  for (const Glyph& g : page) lines[std::lround(g.y * 2)].push_back({g.x, g.c});
  std::vector<std::u32string> out;
  for (auto& [y, chars] : lines) {
    std::sort(chars.begin(), chars.end());
    out.emplace_back();
    for (auto& [x, c] : chars) out.back().push_back(c);
  }
  return out;
}

// Titles that the fonts cannot show, as a clerk may paste them: LibreOffice draws their
// characters with boxes and fallback glyphs and names some only in ActualText spans. The
// flag keeps both its letters, the page number its spaces, and the joiners LibreOffice draws
// again at the sequence's place add no text.
TEST(OfdOffice, EmojiTitlesKeepTheirCharactersAndThePageNumberItsSpaces) {
  test::BuiltinData data;
  test::TempDir dir;
  const std::u32string pageNumber = U"\u2014 1 \u2014";
  struct Case {
    const char* title;
    std::u32string want;  // in the title's line
  };
  const Case cases[] = {
      {"关于🇨🇳的函", U"关于\U0001F1E8\U0001F1F3的函"},
      {"👨‍👩‍👧‍👦", U"\U0001F467\u200D\U0001F466"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    test::ProcessResult r = test::runProcess({test::cliPath(), "ofd", "02.函件", "-o", dir / "out.ofd",
                                              "--set", std::string("标题=") + c.title, "--set", "正文=甲乙"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    OfdPages ofd = readOFD(dir / "out.ofd");
    ASSERT_EQ(ofd.pages.size(), 1u);
    std::vector<std::u32string> lines = lineTexts(ofd.pages[0]);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), pageNumber);
    bool found = false;
    for (const std::u32string& line : lines) {
      found = found || line.find(c.want) != std::u32string::npos;
      EXPECT_NE(line.find_first_not_of(U'\u200D'), std::u32string::npos) << "a line of joiners only";
      EXPECT_NE(line.front(), U'\u200D');
      EXPECT_NE(line.back(), U'\u200D');
    }
    EXPECT_TRUE(found);
  }
}

TEST(OfdOffice, BatchesWriteOFDAloneOrWithTheOthers) {
  test::BuiltinData data;
  test::TempDir dir;
  test::writeText(dir / "rows.csv", "标题,正文\n关于批量的通知,正文一\n");
  for (const char* format : {"ofd", "all"}) {
    std::string out = dir / format;
    test::ProcessResult r = test::runProcess({test::cliPath(), "batch", "02.函件", "--rows",
                                              dir / "rows.csv", "-o", out, "--format", format});
    ASSERT_EQ(r.exitCode, 0) << format << ": " << r.err;
    bool all = std::string(format) == "all";
    EXPECT_EQ(pathExists(out + "/关于批量的通知.docx"), all) << format;
    EXPECT_EQ(pathExists(out + "/关于批量的通知.pdf"), all) << format;
    OfdPages ofd = readOFD(out + "/关于批量的通知.ofd");
    ASSERT_FALSE(ofd.pages.empty()) << format;
    std::u32string text;
    for (const Glyph& g : ofd.pages[0]) text.push_back(g.c);
    EXPECT_NE(text.find(U"关于批量的通知"), std::u32string::npos) << format;
  }
}

TEST(OfdOffice, AFailedExportWritesNothing) {
  test::BuiltinData data;
  test::TempDir dir;
  test::writeText(dir / "keep.ofd", "the user's file");
  // An unknown template is refused before anything is laid out, as by the pdf subcommand.
  test::ProcessResult r =
      test::runProcess({test::cliPath(), "ofd", "99.没有", "-o", dir / "keep.ofd"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("未找到模板: 99.没有"), std::string::npos) << r.err;
  EXPECT_EQ(test::readText(dir / "keep.ofd"), "the user's file");
  // A package that cannot be written where asked leaves what is there.
  ASSERT_FALSE(makeDirs(dir / "folder.ofd/inside"));
  r = test::runProcess({test::cliPath(), "ofd", "02.函件", "-o", dir / "folder.ofd"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("导出 OFD 失败: 写出文件失败: ", 0), 0u) << r.err;
  EXPECT_TRUE(isDirectory(dir / "folder.ofd/inside"));
}

}  // namespace
}  // namespace kestrin
