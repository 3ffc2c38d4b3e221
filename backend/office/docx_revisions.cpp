#include "backend/office/docx_revisions.h"

#include <zip.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "backend/base/zipio.h"

namespace kestrin {

namespace {

constexpr const char* kSettingsPart = "word/settings.xml";
constexpr const char* kDocumentRels = "word/_rels/document.xml.rels";
constexpr const char* kContentTypes = "[Content_Types].xml";
constexpr const char* kFinalView = R"(<w:revisionView w:insDel="0" w:formatting="0"/>)";

// The parts whose text the layout shows.
bool isContentPart(const std::string& name) {
  if (name.rfind("word/", 0) != 0 || name.size() < 4 ||
      name.compare(name.size() - 4, 4, ".xml") != 0)
    return false;
  std::string_view base = std::string_view(name).substr(5);
  return base == "document.xml" || base.rfind("header", 0) == 0 ||
         base.rfind("footer", 0) == 0 || base == "footnotes.xml" || base == "endnotes.xml";
}

// hasTag reports an element named exactly tag ("<w:del" but not "<w:delText").
bool hasTag(std::string_view xml, std::string_view tag) {
  for (size_t at = xml.find(tag); at != std::string_view::npos; at = xml.find(tag, at + 1)) {
    size_t next = at + tag.size();
    if (next < xml.size() && (xml[next] == ' ' || xml[next] == '>' || xml[next] == '/'))
      return true;
  }
  return false;
}

// finalViewSettings puts the final-view switch first into w:settings, replacing an older one.
std::string finalViewSettings(std::string xml) {
  for (size_t at = xml.find("<w:revisionView"); at != std::string::npos;
       at = xml.find("<w:revisionView", at)) {
    size_t end = xml.find('>', at);
    if (end == std::string::npos) break;
    xml.erase(at, end + 1 - at);
  }
  size_t open = xml.find("<w:settings");
  size_t end = open == std::string::npos ? open : xml.find('>', open);
  if (end == std::string::npos || xml[end - 1] == '/') {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)" +
           std::string(kFinalView) + "</w:settings>";
  }
  xml.insert(end + 1, kFinalView);
  return xml;
}

std::string withSettingsRelationship(std::string rels) {
  const std::string rel =
      R"(<Relationship Id="rIdKsSettings" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings" Target="settings.xml"/>)";
  size_t end = rels.rfind("</Relationships>");
  if (end == std::string::npos) {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
           rel + "</Relationships>";
  }
  rels.insert(end, rel);
  return rels;
}

std::string withSettingsContentType(std::string types) {
  if (types.find("/word/settings.xml") != std::string::npos) return types;
  size_t end = types.rfind("</Types>");
  if (end == std::string::npos) return types;
  types.insert(end, R"(<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>)");
  return types;
}

Error readPart(const ZipArchive& a, const std::string& name, std::string& out, bool& present) {
  out.clear();
  int64_t i = zipEntryIndex(a, name);
  present = i >= 0;
  return present ? readZipEntry(a, i, out) : Error();
}

// replaceEntries rewrites the archive at path with the given entries replaced or added;
// libzip copies every other entry as it is.
Error replaceEntries(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), 0, &code);
  if (!z) return Error::New("打开文件 " + path + " 失败");
  for (const auto& [name, data] : entries) {
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      if (src) zip_source_free(src);
      Error err = Error::New("写入 " + name + " 失败: " + zip_strerror(z));
      zip_discard(z);
      return err;
    }
  }
  if (zip_close(z) != 0) {
    Error err = Error::New("写入文件 " + path + " 失败: " + zip_strerror(z));
    zip_discard(z);
    return err;
  }
  return {};
}

}  // namespace

bool hasRevisionMarks(std::string_view xml) {
  for (std::string_view tag : {"<w:ins", "<w:del", "<w:moveFrom", "<w:moveTo"}) {
    if (hasTag(xml, tag)) return true;
  }
  return xml.find("PrChange") != std::string_view::npos;
}

Error showRevisionsAsAccepted(const std::string& docx, const std::string& out, bool& rewritten) {
  rewritten = false;
  std::string settings, rels, types;
  bool hasSettings = false, hasRels = false, hasTypes = false;
  {
    ZipArchive a;
    if (Error err = openZip(docx, a)) return err;
    bool marked = false;
    std::string part;
    for (int64_t i = 0, n = zipEntryCount(a); i < n && !marked; ++i) {
      ZipEntryInfo info;
      if (zipEntryInfo(a, i, info) || !isContentPart(info.name)) continue;
      if (Error err = readZipEntry(a, i, part)) return err;
      marked = hasRevisionMarks(part);
    }
    if (!marked) return {};
    if (Error err = readPart(a, kSettingsPart, settings, hasSettings)) return err;
    if (!hasSettings) {
      if (Error err = readPart(a, kDocumentRels, rels, hasRels)) return err;
      if (Error err = readPart(a, kContentTypes, types, hasTypes)) return err;
    }
  }

  std::error_code ec;
  std::filesystem::copy_file(docx, out, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return Error::New("复制文件 " + docx + " 失败: " + ec.message());
  std::vector<std::pair<std::string, std::string>> entries;
  entries.emplace_back(kSettingsPart, finalViewSettings(settings));
  if (!hasSettings) {
    entries.emplace_back(kDocumentRels, withSettingsRelationship(rels));
    if (hasTypes) entries.emplace_back(kContentTypes, withSettingsContentType(types));
  }
  if (Error err = replaceEntries(out, entries)) return err;
  rewritten = true;
  return {};
}

}  // namespace kestrin
