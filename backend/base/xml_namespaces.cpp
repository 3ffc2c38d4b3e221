#include "backend/base/xml_namespaces.h"

#include <vector>

#include "backend/base/xml_scan.h"

namespace kestrin {

namespace {

struct knownNamespace {
  std::string_view uri;
  std::string_view prefix;
};

constexpr knownNamespace knownNamespaces[] = {
    {kWordNamespace, "w"},
    {"http://purl.oclc.org/ooxml/wordprocessingml/main", "w"},
    {"http://schemas.openxmlformats.org/markup-compatibility/2006", "mc"},
    {"http://schemas.openxmlformats.org/officeDocument/2006/relationships", "r"},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships", "r"},
    {"http://schemas.microsoft.com/office/word/2010/wordml", "w14"},
    {"http://schemas.microsoft.com/office/word/2012/wordml", "w15"},
    {"http://schemas.microsoft.com/office/word/2015/wordml/symex", "w16se"},
    {"http://schemas.microsoft.com/office/word/2010/wordprocessingShape", "wps"},
    {"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing", "wp"},
    {"http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing", "wp"},
    {"http://schemas.openxmlformats.org/drawingml/2006/main", "a"},
    {"urn:schemas-microsoft-com:vml", "v"},
    {"urn:schemas-microsoft-com:office:office", "o"},
};

bool isUsualPrefix(std::string_view prefix) {
  for (const knownNamespace& k : knownNamespaces)
    if (k.prefix == prefix) return true;
  return false;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// declarationAt reads the namespace declaration whose "xmlns" starts at i: its prefix ("" for
// the default namespace) and its value. It returns false where "xmlns" is no attribute name.
bool declarationAt(std::string_view xml, size_t i, std::string_view& prefix,
                   std::string_view& uri) {
  if (i == 0 || !isSpace(xml[i - 1])) return false;
  size_t j = i + 5;
  prefix = {};
  if (j < xml.size() && xml[j] == ':') {
    size_t start = ++j;
    while (j < xml.size() && !isSpace(xml[j]) && xml[j] != '=' && xml[j] != '>') ++j;
    prefix = xml.substr(start, j - start);
  }
  while (j < xml.size() && isSpace(xml[j])) ++j;
  if (j >= xml.size() || xml[j] != '=') return false;
  ++j;
  while (j < xml.size() && isSpace(xml[j])) ++j;
  if (j >= xml.size() || (xml[j] != '"' && xml[j] != '\'')) return false;
  size_t close = xml.find(xml[j], j + 1);
  if (close == std::string_view::npos) return false;
  uri = xml.substr(j + 1, close - j - 1);
  return true;
}

// Elements deeper than this keep the declarations of the element at the limit.
constexpr size_t maxScopes = 100000;

struct declaration {
  std::string_view prefix;
  std::string_view uri;
};

// renamer writes names with their usual prefixes, resolving prefixes through the
// declarations in scope.
struct renamer {
  std::vector<declaration> decls;
  std::vector<size_t> marks;  // decls.size() when each open element started

  // resolve returns the namespace bound to prefix, or false when none is in scope.
  bool resolve(std::string_view prefix, std::string_view& uri) const {
    for (size_t k = decls.size(); k-- > 0;) {
      if (decls[k].prefix == prefix) {
        uri = decls[k].uri;
        return !uri.empty() || prefix.empty();
      }
    }
    return false;
  }

  // prefixFor returns the prefix to write in place of prefix.
  std::string prefixFor(std::string_view prefix, bool element) const {
    if (prefix == "xml" || (prefix.empty() && !element)) return std::string(prefix);
    std::string_view uri;
    if (!resolve(prefix, uri)) return std::string(prefix);
    std::string_view usual = usualPrefixOf(uri);
    if (!usual.empty()) return std::string(usual);
    if (isUsualPrefix(prefix)) return std::string(prefix) + "_";
    return std::string(prefix);
  }

  void writeName(std::string_view name, bool element, std::string& out) const {
    size_t colon = name.find(':');
    std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
    std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    std::string p = prefixFor(prefix, element);
    if (!p.empty()) out.append(p).append(":");
    out.append(local);
  }

  // writePrefixList rewrites a markup-compatibility list of prefixes ("w14 wp14").
  void writePrefixList(std::string_view list, std::string& out) const {
    size_t i = 0;
    while (i < list.size()) {
      size_t start = i;
      while (i < list.size() && isSpace(list[i])) ++i;
      out.append(list.substr(start, i - start));
      start = i;
      while (i < list.size() && !isSpace(list[i])) ++i;
      if (i > start) out += prefixFor(list.substr(start, i - start), false);
    }
  }

  void writeAttribute(const XmlAttr& a, std::string_view elementName, std::string& out) const {
    std::string_view valuePart = a.raw.substr(a.name.size());
    if (a.name.starts_with("xmlns:")) {
      std::string_view prefix = a.name.substr(6);
      std::string_view usual = usualPrefixOf(a.value);
      out.append("xmlns:");
      if (!usual.empty()) out.append(usual);
      else if (isUsualPrefix(prefix)) out.append(prefix).append("_");
      else out.append(prefix);
      out.append(valuePart);
      return;
    }
    if (a.name == "xmlns") {
      out.append(a.raw);
      return;
    }
    std::string name;
    writeName(a.name, false, name);
    out += name;
    bool list = name == "mc:Ignorable" || name == "mc:ProcessContent" ||
                name == "mc:MustUnderstand" ||
                (name == "Requires" && elementName.ends_with(":Choice"));
    if (!list) {
      out.append(valuePart);
      return;
    }
    size_t valueAt = size_t(a.value.data() - a.raw.data());
    out.append(a.raw.substr(a.name.size(), valueAt - a.name.size()));
    writePrefixList(a.value, out);
    out.append(a.raw.substr(valueAt + a.value.size()));
  }

  void declare(std::string_view attrs) {
    XmlAttr a;
    for (size_t pos = 0; nextXmlAttribute(attrs, pos, a);) {
      if (a.name == "xmlns") decls.push_back({"", a.value});
      else if (a.name.starts_with("xmlns:")) decls.push_back({a.name.substr(6), a.value});
    }
  }

  void writeTag(std::string_view xml, const XmlToken& t, std::string& out) const {
    size_t nameAt = size_t(t.name.data() - xml.data());
    out.append(xml.substr(t.begin, nameAt - t.begin));
    std::string element;
    writeName(t.name, true, element);
    out += element;
    size_t attrsAt = size_t(t.attrs.data() - xml.data());
    size_t copied = attrsAt;
    XmlAttr a;
    for (size_t pos = 0; nextXmlAttribute(t.attrs, pos, a);) {
      size_t rawAt = size_t(a.raw.data() - xml.data());
      out.append(xml.substr(copied, rawAt - copied));
      writeAttribute(a, element, out);
      copied = rawAt + a.raw.size();
    }
    out.append(xml.substr(copied, t.end - copied));
  }
};

}  // namespace

std::string_view usualPrefixOf(std::string_view uri) {
  for (const knownNamespace& k : knownNamespaces)
    if (k.uri == uri) return k.prefix;
  return {};
}

bool hasUsualPrefixes(std::string_view xml) {
  std::string_view prefix, uri;
  for (size_t i = xml.find("xmlns"); i != std::string_view::npos; i = xml.find("xmlns", i + 5)) {
    if (!declarationAt(xml, i, prefix, uri)) continue;
    std::string_view usual = usualPrefixOf(uri);
    if (prefix.empty()) {
      if (!usual.empty()) return false;
    } else if (usual.empty() ? isUsualPrefix(prefix) : usual != prefix) {
      return false;
    }
  }
  return true;
}

std::string wordNamespacePrefix(std::string_view xml) {
  std::string_view prefix, uri;
  for (size_t i = xml.find("xmlns"); i != std::string_view::npos; i = xml.find("xmlns", i + 5)) {
    if (declarationAt(xml, i, prefix, uri) && usualPrefixOf(uri) == "w") return std::string(prefix);
  }
  return "w";
}

std::string withUsualPrefixes(std::string_view xml) {
  std::string out;
  out.reserve(xml.size() + xml.size() / 8);
  renamer r;
  XmlToken t;
  size_t pos = 0;
  while (nextXmlToken(xml, pos, t)) {
    out.append(xml.substr(pos, t.begin - pos));
    pos = t.end;
    switch (t.kind) {
      case XmlMarkup::startTag:
      case XmlMarkup::emptyTag: {
        bool scoped = r.marks.size() < maxScopes;
        if (scoped) {
          r.marks.push_back(r.decls.size());
          r.declare(t.attrs);
        }
        r.writeTag(xml, t, out);
        if (scoped && t.kind == XmlMarkup::emptyTag) {
          r.decls.resize(r.marks.back());
          r.marks.pop_back();
        }
        break;
      }
      case XmlMarkup::endTag:
        r.writeTag(xml, t, out);
        if (!r.marks.empty()) {
          r.decls.resize(r.marks.back());
          r.marks.pop_back();
        }
        break;
      default: out.append(xml.substr(t.begin, t.end - t.begin)); break;
    }
  }
  out.append(xml.substr(std::min(pos, xml.size())));
  return out;
}

}  // namespace kestrin
