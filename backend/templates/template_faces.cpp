#include "backend/templates/template_faces.h"

#include <re2/re2.h>

#include <algorithm>

#include "backend/base/textutil.h"
#include "backend/base/zipio.h"
#include "backend/templates/template_fields.h"

namespace kestrin {

namespace {

// A part of more than this is no template part a person made; its faces are not read.
constexpr size_t kMaxPartBytes = size_t(32) << 20;

void addFace(std::string face, std::vector<std::string>& out) {
  replaceAll(face, "&quot;", "");
  replaceAll(face, "&apos;", "");
  replaceAll(face, "&amp;", "&");
  std::string_view f = trimSpace(face);
  if (f.size() >= 2 && (f.front() == '\'' || f.front() == '"') && f.back() == f.front())
    f = f.substr(1, f.size() - 2);
  if (f.empty() || std::find(out.begin(), out.end(), f) != out.end()) return;
  out.emplace_back(f);
}

}  // namespace

void facesInPart(std::string_view xml, std::vector<std::string>& out) {
  // One pattern for both kinds of place, so the faces come in the order of the part.
  static const RE2 face(
      R"re(\bw:(?:ascii|hAnsi|eastAsia|cs)="([^"]*)"|font-family:((?:&quot;[^;"]*?&quot;)|[^;"]*))re");
  re2::StringPiece m[3];
  static const RE2 rFonts("<w:rFonts\\b[^>]*>");
  // w:eastAsia also names a language in w:lang; only w:rFonts elements and VML styles count.
  size_t pos = 0;
  while (pos < xml.size()) {
    size_t tagAt = xml.find("<w:rFonts", pos), vmlAt = xml.find("font-family:", pos);
    if (tagAt == std::string_view::npos && vmlAt == std::string_view::npos) break;
    if (tagAt < vmlAt) {
      re2::StringPiece tag;
      if (!rFonts.Match(xml, tagAt, xml.size(), RE2::ANCHOR_START, &tag, 1)) {
        pos = tagAt + 1;
        continue;
      }
      std::string_view t(tag.data(), tag.size());
      for (size_t at = 0; face.Match(t, at, t.size(), RE2::UNANCHORED, m, 3);) {
        if (!m[1].empty()) addFace(std::string(m[1].data(), m[1].size()), out);
        at = size_t(m[0].data() - t.data()) + m[0].size();
      }
      pos = tagAt + t.size();
    } else {
      if (face.Match(xml, vmlAt, xml.size(), RE2::ANCHOR_START, m, 3) && !m[2].empty())
        addFace(std::string(m[2].data(), m[2].size()), out);
      pos = vmlAt + 1;
    }
  }
}

Error templateFaces(const std::string& path, bool withHeadingFaces, std::vector<std::string>& out) {
  out.clear();
  ZipArchive zip;
  if (Error err = openZip(path, zip)) return err;
  int64_t n = zipEntryCount(zip);
  std::string xml;
  // The filled parts first, in the archive's order, then the styles they build on.
  for (int pass = 0; pass < 2; ++pass) {
    for (int64_t i = 0; i < n; ++i) {
      ZipEntryInfo info;
      if (zipEntryInfo(zip, i, info)) continue;
      if (pass == 0 ? !isFilledPart(info.name) : info.name != "word/styles.xml") continue;
      if (readZipEntry(zip, i, xml, kMaxPartBytes)) continue;
      facesInPart(xml, out);
    }
  }
  if (withHeadingFaces)
    for (const char* f : {"黑体", "楷体"}) addFace(f, out);
  return {};
}

}  // namespace kestrin
