#include "backend/office/docx_revisions.h"

#include <algorithm>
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

// archiveHasRevisionMarks looks for tracked changes in the parts whose text the layout shows.
Error archiveHasRevisionMarks(const ZipArchive& a, bool& marked) {
  marked = false;
  std::string part;
  for (int64_t i = 0, n = zipEntryCount(a); i < n && !marked; ++i) {
    ZipEntryInfo info;
    if (zipEntryInfo(a, i, info) || info.shadowed || !isContentPart(info.name)) continue;
    if (Error err = readZipEntry(a, i, part)) return err;
    marked = hasRevisionMarks(part);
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

Error showRevisionsAsAccepted(std::string_view docx, std::string& out, bool& rewritten) {
  rewritten = false;
  out.clear();
  ZipArchive a;
  if (Error err = openZipBytes(docx, a)) return err;
  bool marked = false;
  if (Error err = archiveHasRevisionMarks(a, marked); err || !marked) return err;
  std::string settings, rels, types;
  bool hasSettings = false, hasRels = false, hasTypes = false;
  if (Error err = readPart(a, kSettingsPart, settings, hasSettings)) return err;
  if (!hasSettings) {
    if (Error err = readPart(a, kDocumentRels, rels, hasRels)) return err;
    if (Error err = readPart(a, kContentTypes, types, hasTypes)) return err;
  }
  // Every other entry is copied as it is, compressed bytes and all; the changed ones keep
  // their places, the new ones come last.
  std::vector<std::pair<std::string, std::string>> changed;
  changed.emplace_back(kSettingsPart, finalViewSettings(settings));
  if (!hasSettings) {
    changed.emplace_back(kDocumentRels, withSettingsRelationship(rels));
    if (hasTypes) changed.emplace_back(kContentTypes, withSettingsContentType(types));
  }
  ZipWriter w;
  if (Error err = openZipWriter(w)) return err;
  for (int64_t i = 0, n = zipEntryCount(a); i < n; ++i) {
    ZipEntryInfo info;
    if (Error err = zipEntryInfo(a, i, info)) return err;
    if (info.shadowed) continue;
    auto it = std::find_if(changed.begin(), changed.end(),
                           [&](const auto& c) { return c.first == info.name; });
    Error err = it == changed.end()
                    ? zipCopyEntry(w, a, i)
                    : zipAddEntry(w, info.name, std::move(it->second), info.method);
    if (err) return err;
    if (it != changed.end()) changed.erase(it);
  }
  for (auto& [name, data] : changed)
    if (Error err = zipAddEntry(w, name, std::move(data), 8)) return err;
  if (Error err = finishZip(w, out)) return err;
  rewritten = true;
  return {};
}

}  // namespace kestrin
