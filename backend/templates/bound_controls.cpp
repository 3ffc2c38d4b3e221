#include "backend/templates/bound_controls.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <re2/re2.h>

#include <map>
#include <memory>
#include <mutex>

#include "backend/base/xml_regex.h"
#include "backend/base/xml_scan.h"
#include "backend/base/textutil.h"

namespace kestrin {

namespace {

constexpr size_t maxStoreBytes = size_t(16) << 20;

// decodeXMLText resolves the references of XML character data: the five named ones and
// character references. Anything else stays as it is written.
std::string decodeXMLText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    size_t semi = s[i] == '&' ? s.find(';', i) : std::string_view::npos;
    if (semi == std::string_view::npos || semi - i > 10) {
      out += s[i];
      continue;
    }
    std::string_view ref = s.substr(i + 1, semi - i - 1);
    static constexpr std::pair<std::string_view, char> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (auto [name, c] : named) {
      if (ref == name) {
        out += c;
        done = true;
      }
    }
    if (!done && ref.size() > 1 && ref[0] == '#') {
      bool hex = ref[1] == 'x' || ref[1] == 'X';
      uint32_t v = 0;
      std::string_view digits = ref.substr(hex ? 2 : 1);
      done = !digits.empty();
      for (char c : digits) {
        int d = c >= '0' && c <= '9' ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0 || v > 0x10FFFF) done = false;
        if (!done) break;
        v = v * (hex ? 16 : 10) + uint32_t(d);
      }
      if (done && (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))) done = false;
      if (done) appendRune(out, char32_t(v));
    }
    if (!done) {
      out += s[i];
      continue;
    }
    i = semi;
  }
  return out;
}

// boundControl is one w:sdt with a binding, as found in a part.
struct boundControl {
  std::string_view tag;
  std::string_view attrs;
  std::string text;
};

// openControl is a w:sdt whose end tag has not come yet.
struct openControl {
  size_t depth = 0;
  std::string_view tag;
  std::string_view attrs;
  std::string text;
  bool paragraph = false;  // a paragraph of its content has ended: the next one starts a line
};

// boundControls lists the bound content controls of part in the order their end tags come.
std::vector<boundControl> boundControls(std::string_view part) {
  std::vector<boundControl> out;
  std::vector<openControl> open;
  std::vector<std::string_view> names;
  size_t textDepth = 0;
  XmlToken t;
  size_t pos = 0;
  while (nextXmlToken(part, pos, t)) {
    std::string_view between = part.substr(pos, t.begin - pos);
    pos = t.end;
    if (textDepth && !between.empty()) {
      std::string text = decodeXMLText(between);
      for (openControl& c : open) {
        if (c.paragraph) c.text += '\n';
        c.paragraph = false;
        c.text += text;
      }
    }
    if (t.kind == XmlMarkup::startTag) {
      names.push_back(t.name);
      if (t.name == "w:sdt") open.push_back({names.size(), {}, {}, {}, false});
      if (t.name == "w:t") textDepth = names.size();
    } else if (t.kind == XmlMarkup::emptyTag) {
      if (t.name == "w:dataBinding" && !open.empty() && open.back().tag.empty()) {
        open.back().tag = part.substr(t.begin, t.end - t.begin);
        open.back().attrs = t.attrs;
      }
    } else if (t.kind == XmlMarkup::endTag) {
      // Lenient: an end tag closes the innermost open element of its name.
      size_t k = names.size();
      while (k > 0 && names[k - 1] != t.name) --k;
      if (k == 0) continue;
      names.resize(k - 1);
      if (textDepth > names.size()) textDepth = 0;
      if (t.name == "w:p")
        for (openControl& c : open)
          if (!c.text.empty()) c.paragraph = true;
      while (!open.empty() && open.back().depth > names.size()) {
        openControl c = std::move(open.back());
        open.pop_back();
        if (!c.tag.empty()) out.push_back({c.tag, c.attrs, std::move(c.text)});
      }
    }
  }
  return out;
}

std::string attribute(std::string_view attrs, std::string_view name) {
  std::string_view v;
  return xmlAttribute(attrs, name, v) ? decodeXMLText(v) : std::string();
}

const RE2& simplePathRe() {
  static const RE2 re(
      R"re((/([A-Za-z_][\w.\-]*:)?[A-Za-z_][\w.\-]*(\[[1-9]\d{0,5}\])?)+(/@([A-Za-z_][\w.\-]*:)?[A-Za-z_][\w.\-]*)?)re");
  return re;
}

const RE2& pathPrefixRe() {
  static const RE2 re(R"re([/@]([A-Za-z_][\w.\-]*):)re");
  return re;
}

const RE2& mappingRe() {
  static const RE2 re(R"re(xmlns:([A-Za-z_][\w.\-]*)\s*=\s*['"]([^'"]*)['"])re");
  return re;
}

void initLibxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

struct docFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct contextFree {
  void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct objectFree {
  void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};

const xmlChar* xs(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

}  // namespace

std::vector<dataBinding> changedBindings(std::string_view original, std::string_view filled) {
  std::vector<dataBinding> out;
  if (filled.find("<w:dataBinding") == std::string_view::npos) return out;
  std::map<std::string_view, std::string> before;
  for (boundControl& c : boundControls(original))
    if (c.text.find("{{") != std::string::npos) before.try_emplace(c.tag, std::move(c.text));
  if (before.empty()) return out;
  for (boundControl& c : boundControls(filled)) {
    auto it = before.find(c.tag);
    if (it == before.end() || it->second == c.text) continue;
    dataBinding b;
    b.tag = std::string(c.tag);
    b.storeItemID = attribute(c.attrs, "w:storeItemID");
    b.xpath = attribute(c.attrs, "w:xpath");
    b.prefixMappings = attribute(c.attrs, "w:prefixMappings");
    b.value = std::move(c.text);
    out.push_back(std::move(b));
  }
  return out;
}

Error setBoundValue(std::string_view store, const dataBinding& b, std::string& out) {
  out.clear();
  if (!RE2::FullMatch(b.xpath, simplePathRe()))
    return Error::New("不支持的绑定路径 " + b.xpath);
  std::map<std::string, std::string> mappings;
  re2::StringPiece rest(b.prefixMappings), prefix, uri;
  while (RE2::FindAndConsume(&rest, mappingRe(), &prefix, &uri))
    mappings[std::string(prefix)] = std::string(uri);
  rest = re2::StringPiece(b.xpath);
  while (RE2::FindAndConsume(&rest, pathPrefixRe(), &prefix))
    if (!mappings.count(std::string(prefix)))
      return Error::New("绑定路径的前缀 " + std::string(prefix) + " 没有声明");
  if (store.size() > maxStoreBytes) return Error::New("绑定的数据部件过大");

  initLibxml();
  std::unique_ptr<xmlDoc, docFree> doc(
      xmlReadMemory(store.data(), int(store.size()), "store.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) return Error::New("绑定的数据部件不是合法的 XML");
  std::unique_ptr<xmlXPathContext, contextFree> ctx(xmlXPathNewContext(doc.get()));
  if (!ctx) return Error::New("内存不足");
  for (const auto& [p, u] : mappings) xmlXPathRegisterNs(ctx.get(), xs(p), xs(u));
  std::unique_ptr<xmlXPathObject, objectFree> found(xmlXPathEvalExpression(xs(b.xpath), ctx.get()));
  if (!found || found->type != XPATH_NODESET || !found->nodesetval ||
      found->nodesetval->nodeNr < 1)
    return Error::New("绑定路径 " + b.xpath + " 没有对应的节点");
  xmlNode* node = found->nodesetval->nodeTab[0];
  if (node->type == XML_ATTRIBUTE_NODE) {
    xmlAttr* attr = reinterpret_cast<xmlAttr*>(node);
    xmlSetNsProp(attr->parent, attr->ns, attr->name, xs(b.value));
  } else if (node->type == XML_ELEMENT_NODE) {
    // The value is text: set as content it would be read as markup and entity references.
    xmlNodeSetContent(node, nullptr);
    xmlNodeAddContent(node, xs(b.value));
  } else {
    return Error::New("绑定路径 " + b.xpath + " 没有对应的节点");
  }
  xmlChar* bytes = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc.get(), &bytes, &size, "UTF-8");
  if (!bytes) return Error::New("内存不足");
  out.assign(reinterpret_cast<const char*>(bytes), size_t(size));
  xmlFree(bytes);
  return {};
}

std::string removeBindings(std::string_view part, const std::vector<std::string>& tags) {
  std::string out(part);
  for (const std::string& tag : tags) {
    for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at))
      out.erase(at, tag.size());
  }
  return out;
}

std::string customXmlItemID(std::string_view itemProps) {
  static const RE2 re(R"re(<(?:[\w.\-]+:)?datastoreItem\b[^>]*?\b(?:[\w.\-]+:)?itemID\s*=\s*["']([^"']*)["'])re",
                      bytewise());
  re2::StringPiece id;
  return RE2::PartialMatch(itemProps, re, &id) ? std::string(id) : std::string();
}

}  // namespace kestrin
