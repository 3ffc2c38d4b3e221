#include "backend/base/xml_check.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "backend/base/textutil.h"
#include "backend/base/xml_scan.h"

namespace kestrin {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(unsigned char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// validName also applies the namespace rule: at most one colon, with a name on each side.
bool validName(std::string_view name) {
  if (name.empty() || !isNameStart(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!isNameChar(static_cast<unsigned char>(c))) return false;
  size_t colon = name.find(':');
  if (colon == std::string_view::npos) return true;
  return colon > 0 && colon + 1 < name.size() && name.find(':', colon + 1) == std::string_view::npos;
}

bool isXmlChar(char32_t r) {
  return r == 0x9 || r == 0xA || r == 0xD || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || r >= 0x10000;
}

// words joins pieces of a message; building it with operator+ on temporaries trips a false
// -Wrestrict warning of GCC 12.
std::string words(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces) out.append(p);
  return out;
}

std::string_view prefixOf(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

struct Checker {
  std::string_view xml;
  std::vector<std::string_view> open;                           // names of open elements
  std::vector<std::pair<std::string_view, size_t>> prefixes;    // declared prefix, its depth
  Error err;

  bool fail(size_t at, const std::string& what) {
    err = Error::New(words({"第 ", std::to_string(at), " 字节: ", what}));
    return false;
  }

  enum class Content { text, attribute, raw };

  // chars checks text, an attribute value or the raw content of a comment or CDATA section at
  // offset base: UTF-8 and XML characters everywhere, references in text and values, no "<"
  // in a value and no "]]>" in text.
  bool chars(std::string_view s, size_t base, Content kind) {
    bool attribute = kind == Content::attribute;
    for (size_t i = 0; i < s.size();) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '&' && kind != Content::raw) {
        size_t semi = s.find(';', i);
        if (semi == std::string_view::npos || semi - i > 12 || !reference(s.substr(i + 1, semi - i - 1)))
          return fail(base + i, "实体引用不合法");
        i = semi + 1;
        continue;
      }
      if (c == '<' && attribute) return fail(base + i, "属性值中含有 \"<\"");
      if (c == ']' && kind == Content::text && s.substr(i).starts_with("]]>"))
        return fail(base + i, "文本中含有 \"]]>\"");
      char32_t r;
      size_t n = decodeRune(s, i, r);
      if (r == 0xFFFD && n == 1) return fail(base + i, "不是合法的 UTF-8");
      if (!isXmlChar(r)) return fail(base + i, "含有 XML 不允许的字符");
      i += n;
    }
    return true;
  }

  static bool reference(std::string_view ref) {
    if (ref == "lt" || ref == "gt" || ref == "amp" || ref == "quot" || ref == "apos") return true;
    if (ref.size() < 2 || ref[0] != '#') return false;
    bool hex = ref[1] == 'x';
    std::string_view digits = ref.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    char32_t v = 0;
    for (char d : digits) {
      int x;
      if (d >= '0' && d <= '9') x = d - '0';
      else if (hex && d >= 'a' && d <= 'f') x = d - 'a' + 10;
      else if (hex && d >= 'A' && d <= 'F') x = d - 'A' + 10;
      else return false;
      v = v * (hex ? 16 : 10) + char32_t(x);
      if (v > 0x10FFFF) return false;
    }
    return isXmlChar(v);
  }

  bool declared(std::string_view prefix) const {
    if (prefix.empty() || prefix == "xml" || prefix == "xmlns") return true;
    for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it)
      if (it->first == prefix) return true;
    return false;
  }

  // attributes checks a start tag's attributes and declares its namespace prefixes at depth.
  bool attributes(const XmlToken& t, size_t depth) {
    std::string_view a = t.attrs;
    size_t base = size_t(a.data() - xml.data());
    std::vector<std::string_view> names;
    size_t i = 0;
    while (true) {
      size_t spaceStart = i;
      while (i < a.size() && isSpace(a[i])) ++i;
      if (i >= a.size()) break;
      size_t nameStart = i;
      while (i < a.size() && !isSpace(a[i]) && a[i] != '=') ++i;
      std::string_view name = a.substr(nameStart, i - nameStart);
      while (i < a.size() && isSpace(a[i])) ++i;
      if (i == spaceStart || !validName(name) || i >= a.size() || a[i] != '=')
        return fail(base + nameStart, words({"<", t.name, "> 的属性写法不合法"}));
      ++i;
      while (i < a.size() && isSpace(a[i])) ++i;
      if (i >= a.size() || (a[i] != '"' && a[i] != '\''))
        return fail(base + i, words({"<", t.name, "> 的属性值没有引号"}));
      size_t close = a.find(a[i], i + 1);
      if (close == std::string_view::npos)
        return fail(base + i, words({"<", t.name, "> 的属性值没有结束"}));
      std::string_view value = a.substr(i + 1, close - i - 1);
      if (!chars(value, base + i + 1, Content::attribute)) return false;
      i = close + 1;
      for (std::string_view seen : names)
        if (seen == name)
          return fail(base + nameStart, words({"<", t.name, "> 的属性 ", name, " 重复"}));
      names.push_back(name);
      if (name.starts_with("xmlns:")) {
        if (value.empty()) return fail(base + nameStart, words({"命名空间前缀 ", name.substr(6), " 的地址为空"}));
        prefixes.emplace_back(name.substr(6), depth);
      }
    }
    for (std::string_view name : names)
      if (!name.starts_with("xmlns") && !declared(prefixOf(name)))
        return fail(base, words({"命名空间前缀 ", prefixOf(name), " 未声明"}));
    return true;
  }

  bool run() {
    size_t pos = xml.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    const size_t start = pos;
    bool rootSeen = false;
    XmlToken t;
    while (true) {
      bool more = nextXmlToken(xml, pos, t);
      size_t textEnd = more ? t.begin : xml.size();
      std::string_view text = xml.substr(pos, textEnd - pos);
      if (open.empty()) {
        for (size_t i = 0; i < text.size(); ++i)
          if (!isSpace(text[i])) return fail(pos + i, "根元素之外有文本");
      } else if (!chars(text, pos, Content::text)) {
        return false;
      }
      if (!more) break;
      if (!t.closed) return fail(t.begin, "标记没有结束");
      std::string_view body = xml.substr(t.begin, t.end - t.begin);
      switch (t.kind) {
        case XmlMarkup::comment:
          if (body.substr(4, body.size() - 7).find("--") != std::string_view::npos ||
              body.ends_with("--->"))
            return fail(t.begin, "注释中含有 \"--\"");
          if (!chars(body.substr(4, body.size() - 7), t.begin + 4, Content::raw)) return false;
          break;
        case XmlMarkup::instruction: {
          std::string_view target = body.substr(2);
          size_t n = 0;
          while (n < target.size() && !isSpace(target[n]) && target[n] != '?') ++n;
          target = target.substr(0, n);
          bool xmlDecl = target.size() == 3 && (target[0] | 0x20) == 'x' &&
                         (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l';
          if (xmlDecl && t.begin != start) return fail(t.begin, "XML 声明不在开头");
          if (!validName(target)) return fail(t.begin, "处理指令不合法");
          break;
        }
        case XmlMarkup::cdata:
          if (open.empty()) return fail(t.begin, "根元素之外有 CDATA");
          if (!chars(body.substr(9, body.size() - 12), t.begin + 9, Content::raw)) return false;
          break;
        case XmlMarkup::declaration:
          return fail(t.begin, "含有文档类型声明");
        case XmlMarkup::startTag:
        case XmlMarkup::emptyTag: {
          if (open.empty() && rootSeen) return fail(t.begin, "有多个根元素");
          if (!validName(t.name)) return fail(t.begin, words({"元素名 ", t.name, " 不合法"}));
          size_t depth = open.size() + 1;
          if (!attributes(t, depth)) return false;
          if (!declared(prefixOf(t.name)))
            return fail(t.begin, words({"命名空间前缀 ", prefixOf(t.name), " 未声明"}));
          rootSeen = true;
          if (t.kind == XmlMarkup::startTag) {
            open.push_back(t.name);
          } else {
            while (!prefixes.empty() && prefixes.back().second == depth) prefixes.pop_back();
          }
          break;
        }
        case XmlMarkup::endTag: {
          for (char c : t.attrs)
            if (!isSpace(c)) return fail(t.begin, words({"结束标签 </", t.name, "> 写法不合法"}));
          if (open.empty())
            return fail(t.begin, words({"结束标签 </", t.name, "> 没有对应的开始标签"}));
          if (open.back() != t.name)
            return fail(t.begin, words({"结束标签 </", t.name, "> 与 <", open.back(), "> 不匹配"}));
          while (!prefixes.empty() && prefixes.back().second == open.size()) prefixes.pop_back();
          open.pop_back();
          break;
        }
      }
      pos = t.end;
    }
    if (!open.empty()) return fail(xml.size(), words({"元素 <", open.back(), "> 没有结束"}));
    if (!rootSeen) return fail(xml.size(), "没有根元素");
    return true;
  }
};

}  // namespace

Error checkWellFormedXML(std::string_view xml) {
  Checker c{xml, {}, {}, {}};
  c.run();
  return c.err;
}

}  // namespace kestrin
