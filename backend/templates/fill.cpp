#include "backend/templates/fill.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend/base/fsutil.h"
#include "backend/base/textutil.h"
#include "backend/base/xml_check.h"
#include "backend/base/xml_namespaces.h"
#include "backend/templates/bound_controls.h"
#include "backend/templates/fill_util.h"
#include "backend/templates/template_fields.h"

namespace kestrin {

namespace {

// TransparentHash lets the replacements be looked up by a view into the part.
struct TransparentHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// Replacements maps a field name to the escaped text that takes the place of its placeholder.
using Replacements = std::unordered_map<std::string, std::string, TransparentHash, std::equal_to<>>;

// replacementsFor lists what the general replacement writes: every field except the three
// that only the paragraph rules handle. In preview mode a blank field keeps its placeholder
// visible, except the fields whose empty value must vanish there too.
Replacements replacementsFor(const FieldValues& values, bool preview) {
  Replacements out;
  for (const auto& [name, value] : values) {
    if (name == "正文" || name == "附件" || name == "空行") continue;
    bool clearWhenEmpty = name == "附件" || name == "联系人" || name == "联系电话";
    if (preview && !clearWhenEmpty && trimSpace(value).empty()) continue;
    out.emplace(name, escapeXML(value));
  }
  return out;
}

// replaceTokens replaces each "{{name}}" of s whose name has a replacement in one pass over
// s, so a template with many placeholders costs no more than its length; inserted text is
// not searched again.
std::string replaceTokens(std::string_view s, const Replacements& reps) {
  size_t open = s.find("{{");
  if (open == std::string_view::npos || reps.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t copied = 0, close = std::string_view::npos;
  while (open != std::string_view::npos) {
    // The first "}}" after the braces ends the name; it is found again only once passed.
    if (close == std::string_view::npos || close < open + 2) close = s.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    auto it = reps.find(s.substr(open + 2, close - open - 2));
    if (it == reps.end()) {
      open = s.find("{{", open + 1);
      continue;
    }
    out.append(s.substr(copied, open - copied));
    out += it->second;
    copied = close + 2;
    open = s.find("{{", copied);
  }
  out.append(s.substr(copied));
  return out;
}

std::string fillParagraph(std::string_view para, const FieldValues& values,
                          const Replacements& reps) {
  if (para.find("{{") == std::string_view::npos) return std::string(para);
  // Tabs, shapes and text boxes would be lost by rebuilding the paragraph as one run, so such
  // a paragraph (the red header, the issuer/date line) is filled inside its existing runs.
  if (para.find("<w:tab") != std::string_view::npos || hasShapeInPara(para) ||
      para.find(nestedParagraphMark) != std::string_view::npos)
    return replaceTokens(para, reps);
  std::string text = extractParaText(para);
  std::string filled = replaceTokens(cleanEmptyContactParts(text, values), reps);
  if (filled == text) return std::string(para);
  std::string out = "<w:p>";
  out += extractTag(para, paragraphPropsPattern());
  out += "<w:r>";
  out += firstTextRpr(para);
  out += "<w:t xml:space=\"preserve\">";
  out += filled;
  out += "</w:t></w:r></w:p>";
  return out;
}

// blankLineCount reads 空行 as a decimal whole number: 0 when it is empty or no number,
// at most 50.
int blankLineCount(std::string_view value) {
  std::string_view v = trimSpace(value);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  long long n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || end != v.data() + v.size()) return 0;
  if (ec == std::errc::result_out_of_range) return v.front() == '-' ? 0 : 50;
  if (ec != std::errc()) return 0;
  if (n > 50) return 50;
  return n < 0 ? 0 : int(n);
}

bool contains(std::string_view s, std::string_view what) {
  return s.find(what) != std::string_view::npos;
}

}  // namespace

bool hasShapeInPara(std::string_view para) {
  for (std::string_view marker :
       {"<w:pict", "<w:drawing", "<wps:wsp", "<v:line", "mc:AlternateContent"})
    if (contains(para, marker)) return true;
  return false;
}

std::string_view firstTextRpr(std::string_view para) {
  static const RE2 run(R"(<w:r\b[^>]*>.*?</w:r>)");
  re2::StringPiece m;
  size_t pos = 0;
  while (pos < para.size() && run.Match(para, pos, para.size(), RE2::UNANCHORED, &m, 1)) {
    std::string_view r(m.data(), m.size());
    if (contains(r, "<w:t")) return extractTag(r, runPropsPattern());
    pos = size_t(m.data() - para.data()) + m.size();
  }
  return {};
}

std::string removeBookmarks(std::string_view part) {
  static const RE2 bookmark(R"(<w:bookmarkStart\b[^>]*/>|<w:bookmarkEnd\b[^>]*/>)");
  std::string out(part);
  if (contains(part, "<w:bookmark")) RE2::GlobalReplace(&out, bookmark, "");
  return out;
}

std::string normalizeTokenRuns(std::string_view para) {
  static const RE2 textElement("<w:t[^>]*>([^<]*)</w:t>");
  static const RE2 placeholder(R"(\{\{[^{}<>&\s]+\}\})");
  if (!contains(para, "{")) return std::string(para);

  // The texts of the paragraph in order, and their concatenation, where the placeholders are.
  struct piece {
    size_t tag, start, end;  // where its start tag and its text begin, where its text ends
  };
  std::vector<piece> pieces;
  std::string joined;
  std::vector<uint32_t> owner;  // for each byte of joined, the piece it stands in
  re2::StringPiece m[2];
  for (size_t pos = 0;
       pos < para.size() && textElement.Match(para, pos, para.size(), RE2::UNANCHORED, m, 2);) {
    size_t tag = size_t(m[0].data() - para.data());
    size_t start = size_t(m[1].data() - para.data());
    pieces.push_back({tag, start, start + m[1].size()});
    joined.append(m[1].data(), m[1].size());
    owner.resize(joined.size(), uint32_t(pieces.size() - 1));
    pos = tag + m[0].size();
  }
  if (pieces.size() < 2) return std::string(para);

  // A placeholder that spans pieces moves whole into the piece where it starts.
  std::vector<bool> gained(pieces.size());
  bool moved = false;
  for (size_t pos = 0; placeholder.Match(joined, pos, joined.size(), RE2::UNANCHORED, m, 1);) {
    size_t a = size_t(m[0].data() - joined.data()), b = a + m[0].size();
    if (owner[a] != owner[b - 1]) {
      std::fill(owner.begin() + std::ptrdiff_t(a), owner.begin() + std::ptrdiff_t(b), owner[a]);
      gained[owner[a]] = moved = true;
    }
    pos = b;
  }
  if (!moved) return std::string(para);

  std::vector<std::string> texts(pieces.size());
  for (size_t i = 0; i < joined.size(); ++i) texts[owner[i]] += joined[i];
  std::string out;
  out.reserve(para.size() + 32);
  size_t copied = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const piece& p = pieces[k];
    if (para.substr(p.start, p.end - p.start) == texts[k]) continue;
    out.append(para.substr(copied, p.tag - copied));
    std::string_view tag = para.substr(p.tag, p.start - p.tag);
    // Text that gained a placeholder keeps its spaces once the value is in.
    if (!gained[k] || contains(tag, "xml:space")) out += tag;
    else out.append("<w:t xml:space=\"preserve\"").append(tag.substr(4));
    out += texts[k];
    copied = p.end;
  }
  out.append(para.substr(copied));
  return out;
}

std::string fillParagraphSingle(std::string_view para, const FieldValues& values, bool preview) {
  return fillParagraph(para, values, replacementsFor(values, preview));
}

std::string replaceTokensFlat(std::string_view part, const FieldValues& values, bool preview) {
  return replaceTokens(part, replacementsFor(values, preview));
}

std::string fillXML(std::string part, FieldValues& values, bool preview) {
  part = removeBookmarks(part);

  // A placeholder may be split between runs anywhere, even between its two braces; a part
  // without a brace holds none.
  if (contains(part, "{"))
    part = rewriteParagraphs(part, [](std::string_view para, std::string& out) {
      out += normalizeTokenRuns(para);
    });

  if (auto body = values.find("正文"); body != values.end() && contains(part, "{{正文}}")) {
    if (!preview || !trimSpace(body->second).empty())
      part = expandMultiLine(part, "正文", body->second, "");
  }

  std::string attachments;
  if (auto it = values.find("附件"); it != values.end()) attachments = trimSpace(it->second);
  if (!attachments.empty()) {
    if (contains(part, "{{附件::")) part = expandIndexedAttachment(part, attachments);
    else if (contains(part, "{{附件}}")) part = expandMultiLine(part, "附件", attachments, "附件：");
  } else {
    if (contains(part, "{{附件::")) part = removeIndexedAttachmentSlots(part);
    if (contains(part, "{{附件}}")) part = removeTokenParagraphs(part, "附件");
  }

  values.try_emplace("联系人");
  values.try_emplace("联系电话");
  if (isBlank(values, "联系人") && isBlank(values, "联系电话") &&
      (contains(part, "{{联系人}}") || contains(part, "{{联系电话}}")))
    part = removeContactLine(part);

  if (auto it = values.find("空行"); it != values.end())
    part = expandBlankLines(part, blankLineCount(it->second));

  const Replacements reps = replacementsFor(values, preview);
  if (!hasParagraphs(part)) return replaceTokens(part, reps);
  return rewriteParagraphs(part, [&](std::string_view para, std::string& out) {
    out += fillParagraph(para, values, reps);
  });
}

namespace {

// storePartName names the entry that holds the data of a binding's store, or "" when the
// archive has none: the document properties by their fixed IDs, custom XML items through the
// item ID their properties part gives.
std::string storePartName(const ZipArchive& tmpl, std::string_view storeItemID) {
  auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  if (same(storeItemID, kCorePropertiesStoreID)) return "docProps/core.xml";
  if (same(storeItemID, kExtendedPropertiesStoreID)) return "docProps/app.xml";
  int64_t n = zipEntryCount(tmpl);
  std::string props;
  for (int64_t i = 0; i < n; ++i) {
    ZipEntryInfo info;
    if (zipEntryInfo(tmpl, i, info) || info.shadowed) continue;
    std::string_view name = info.name;
    if (!name.starts_with("customXml/itemProps") || !name.ends_with(".xml")) continue;
    if (readZipEntry(tmpl, i, props, size_t(1) << 20)) continue;
    if (!same(customXmlItemID(props), storeItemID)) continue;
    std::string item = "customXml/item" + std::string(name.substr(19));
    if (zipEntryIndex(tmpl, item) >= 0) return item;
  }
  return "";
}

}  // namespace

Error fillTemplateArchive(const ZipArchive& tmpl, FieldValues& values, bool preview,
                          std::string& out) {
  // The parts with placeholders are filled first, so that the data their content controls
  // are bound to can be brought along before anything is written.
  int64_t n = zipEntryCount(tmpl);
  std::map<std::string, std::string> rewritten;  // entry name → its new bytes
  std::vector<std::pair<std::string, dataBinding>> bindings;  // part, binding
  for (int64_t i = 0; i < n; ++i) {
    ZipEntryInfo info;
    if (Error err = zipEntryInfo(tmpl, i, info)) return err;
    if (info.shadowed || !isFilledPart(info.name)) continue;
    std::string xml;
    if (Error err = readZipEntry(tmpl, i, xml)) return err;
    // The fill's rules name WordprocessingML's elements "w:"; a part that writes them with
    // another prefix would come out unfilled. One without a brace holds no placeholder.
    if (std::string prefix = wordNamespacePrefix(xml); prefix != "w" && contains(xml, "{"))
      return Error::New("模板的 " + info.name + " 没有用 Word 通常的 w: 前缀书写（用的是" +
                        (prefix.empty() ? std::string("默认命名空间") : prefix + ":") +
                        "），无法填充；请用 Word 或 WPS 打开模板，另存为 .docx 后再用");
    std::string filled = fillXML(xml, values, preview);
    // A part without placeholders (a footer with only the page number) comes out as it went
    // in; its compressed bytes are copied.
    if (filled == xml) continue;
    // Word refuses a whole document for one part that is not well-formed; no fill writes one.
    if (Error bad = checkWellFormedXML(filled))
      return Error::New(info.name + " 不是合法的 XML（" + bad.message() + "）");
    for (dataBinding& b : changedBindings(xml, filled)) bindings.emplace_back(info.name, std::move(b));
    rewritten[info.name] = std::move(filled);
  }

  // A bound value that cannot be written loses its binding, so the filled text stays.
  std::map<std::string, std::vector<std::string>> unbound;  // part → binding elements
  for (auto& [part, b] : bindings) {
    std::string store = storePartName(tmpl, b.storeItemID), data, updated;
    Error err = store.empty() ? Error::New("找不到绑定的数据部件") : Error();
    if (!err) {
      if (auto it = rewritten.find(store); it != rewritten.end()) data = it->second;
      else if (int64_t at = zipEntryIndex(tmpl, store); at >= 0)
        err = readZipEntry(tmpl, at, data, size_t(16) << 20);
    }
    if (!err) err = setBoundValue(data, b, updated);
    if (err) unbound[part].push_back(b.tag);
    else rewritten[store] = std::move(updated);
  }
  for (auto& [part, tags] : unbound) rewritten[part] = removeBindings(rewritten[part], tags);

  ZipWriter writer;
  if (Error err = openZipWriter(writer)) return err;
  for (int64_t i = 0; i < n; ++i) {
    ZipEntryInfo info;
    if (Error err = zipEntryInfo(tmpl, i, info)) return err;
    if (info.shadowed) continue;
    auto it = rewritten.find(info.name);
    // Entries the fill does not change keep their compressed bytes, so nothing is deflated
    // again; zipCopyEntry still checks them against their checksums.
    Error err = it == rewritten.end()
                    ? zipCopyEntry(writer, tmpl, i)
                    : zipAddEntry(writer, info.name, std::move(it->second), info.method);
    if (err) return err;
  }
  return finishZip(writer, out);
}

Error FillTemplate(const std::string& templatePath, const std::string& outPath,
                   FieldValues& values, bool preview) {
  ZipArchive tmpl;
  if (Error err = openZip(templatePath, tmpl)) return err;
  std::string bytes;
  if (Error err = fillTemplateArchive(tmpl, values, preview, bytes)) return err;
  return writeFile(outPath, bytes, 0666);
}

}  // namespace kestrin
