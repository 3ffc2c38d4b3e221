#include "backend/templates/template_fields.h"

#include <re2/re2.h>

#include <algorithm>
#include <unordered_set>

#include "backend/base/textutil.h"
#include "backend/base/zipio.h"
#include "backend/templates/templates.h"

namespace kestrin {

namespace {

struct frag {
  size_t pos;
  std::string_view txt;
};

// collectFrags appends one frag per match of re (whose group 1 is the text) in xml.
void collectFrags(std::string_view xml, const RE2& re, std::vector<frag>& out) {
  re2::StringPiece m[2];
  size_t pos = 0;
  while (pos <= xml.size() && re.Match(xml, pos, xml.size(), RE2::UNANCHORED, m, 2)) {
    size_t start = size_t(m[0].data() - xml.data());
    out.push_back({start, std::string_view(m[1].data(), m[1].size())});
    pos = start + std::max<size_t>(m[0].size(), 1);
  }
}

}  // namespace

bool isFilledPart(std::string_view name) {
  return name == "word/document.xml" || name.starts_with("word/header") ||
         name.starts_with("word/footer");
}

void tokensInPart(std::string_view xml, std::vector<std::string>& out) {
  static const RE2 textElement("<w:t[^>]*>(.*?)</w:t>");
  static const RE2 textPath("<v:textpath[^>]*string=\"([^\"]*)\"");
  static const RE2 placeholder(R"(\{\{[^{}<>&\s]+\}\})");
  std::vector<frag> frags;
  collectFrags(xml, textElement, frags);
  size_t texts = frags.size();
  collectFrags(xml, textPath, frags);
  std::inplace_merge(frags.begin(), frags.begin() + std::ptrdiff_t(texts), frags.end(),
                     [](const frag& a, const frag& b) { return a.pos < b.pos; });
  // Word splits a placeholder over several runs when its letters were typed at different
  // times; searching the joined texts finds it all the same.
  std::string joined;
  for (const frag& f : frags) joined.append(f.txt);
  // A set of what is listed keeps the check linear for templates with many placeholders.
  std::unordered_set<std::string> seen(out.begin(), out.end());
  size_t pos = 0;
  re2::StringPiece m;
  while (placeholder.Match(joined, pos, joined.size(), RE2::UNANCHORED, &m, 1)) {
    std::string t(m.data(), m.size());
    if (seen.insert(t).second) out.push_back(std::move(t));
    pos = size_t(m.data() - joined.data()) + m.size();
  }
}

Error extractTemplateTokens(const std::string& path, std::vector<std::string>& out) {
  out.clear();
  ZipArchive zip;
  if (Error err = openZip(path, zip)) return err;
  int64_t n = zipEntryCount(zip);
  std::string xml;
  for (int64_t i = 0; i < n; ++i) {
    ZipEntryInfo info;
    if (zipEntryInfo(zip, i, info) || info.shadowed || !isFilledPart(info.name)) continue;
    if (readZipEntry(zip, i, xml)) continue;
    tokensInPart(xml, out);
  }
  return {};
}

std::vector<std::string> baseFieldNames(const std::vector<std::string>& tokens) {
  std::vector<std::string> names;
  std::unordered_set<std::string_view> seen;
  for (const std::string& token : tokens) {
    std::string_view t = trimSpace(token);
    if (t.starts_with("{{")) t.remove_prefix(2);
    if (t.ends_with("}}")) t.remove_suffix(2);
    t = trimSpace(t);
    if (t.empty()) continue;
    std::string_view base = trimSpace(t.substr(0, t.find("::")));
    if (base.empty()) continue;
    if (seen.insert(base).second) names.emplace_back(base);
  }
  return names;
}

Error GetTemplateFields(const std::string& templateID, std::vector<std::string>& out) {
  out.clear();
  std::string path;
  if (Error err = resolveFillTemplateFile(templateID, path)) return err;
  std::vector<std::string> tokens;
  if (Error err = extractTemplateTokens(path, tokens)) return err;
  out = baseFieldNames(tokens);
  return {};
}

}  // namespace kestrin
