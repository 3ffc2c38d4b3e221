#include "backend/base/xml_scan.h"

#include <algorithm>

namespace kestrin {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// endOf returns the offset just after the first terminator at or after from, or npos.
size_t endOf(std::string_view xml, size_t from, std::string_view terminator) {
  size_t at = xml.find(terminator, from);
  return at == std::string_view::npos ? at : at + terminator.size();
}

// tagEnd returns the offset of the ">" that ends the tag whose text continues at from, or
// npos. Quoted attribute values may hold ">"; a "<" inside quotes is returned instead, as the
// place where a broken tag stops: no well-formed value holds one, and a stray quote must not
// swallow the rest of the document.
size_t tagEnd(std::string_view xml, size_t from) {
  char quote = 0;
  for (size_t i = from; i < xml.size(); ++i) {
    char c = xml[i];
    if (quote) {
      if (c == quote) quote = 0;
      else if (c == '<') return i;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

bool nextXmlToken(std::string_view xml, size_t pos, XmlToken& token) {
  size_t lt = xml.find('<', pos);
  if (lt == std::string_view::npos) return false;
  token = XmlToken();
  token.begin = lt;
  std::string_view rest = xml.substr(lt);
  size_t end;
  if (rest.starts_with("<!--")) {
    token.kind = XmlMarkup::comment;
    end = endOf(xml, lt + 4, "-->");
  } else if (rest.starts_with("<![CDATA[")) {
    token.kind = XmlMarkup::cdata;
    end = endOf(xml, lt + 9, "]]>");
  } else if (rest.starts_with("<?")) {
    token.kind = XmlMarkup::instruction;
    end = endOf(xml, lt + 2, "?>");
  } else if (rest.starts_with("<!")) {
    // A document type declaration may carry an internal subset in brackets, which holds ">".
    token.kind = XmlMarkup::declaration;
    size_t gt = xml.find('>', lt);
    size_t bracket = xml.find('[', lt);
    if (bracket != std::string_view::npos && (gt == std::string_view::npos || bracket < gt)) {
      size_t close = xml.find(']', bracket);
      gt = close == std::string_view::npos ? close : xml.find('>', close);
    }
    end = gt == std::string_view::npos ? gt : gt + 1;
  } else {
    bool closing = rest.size() > 1 && rest[1] == '/';
    size_t nameStart = lt + (closing ? 2 : 1);
    size_t nameEnd = nameStart;
    while (nameEnd < xml.size() && !isSpace(xml[nameEnd]) && xml[nameEnd] != '>' &&
           xml[nameEnd] != '/' && xml[nameEnd] != '<')
      ++nameEnd;
    token.name = xml.substr(nameStart, nameEnd - nameStart);
    size_t gt = tagEnd(xml, nameEnd);
    size_t attrsEnd = gt == std::string_view::npos ? xml.size() : gt;
    bool empty = !closing && attrsEnd > nameEnd && xml[attrsEnd - 1] == '/';
    if (empty) --attrsEnd;
    token.kind = closing ? XmlMarkup::endTag : empty ? XmlMarkup::emptyTag : XmlMarkup::startTag;
    token.attrs = xml.substr(nameEnd, attrsEnd - nameEnd);
    if (gt != std::string_view::npos && xml[gt] == '<') {
      token.closed = false;
      token.end = gt;
      return true;
    }
    end = gt == std::string_view::npos ? gt : gt + 1;
  }
  token.closed = end != std::string_view::npos;
  token.end = token.closed ? end : xml.size();
  return true;
}

bool nextXmlAttribute(std::string_view attrs, size_t& pos, XmlAttr& attr) {
  size_t i = pos;
  while (i < attrs.size()) {
    while (i < attrs.size() && isSpace(attrs[i])) ++i;
    size_t nameStart = i;
    while (i < attrs.size() && !isSpace(attrs[i]) && attrs[i] != '=') ++i;
    std::string_view found = attrs.substr(nameStart, i - nameStart);
    while (i < attrs.size() && isSpace(attrs[i])) ++i;
    if (i >= attrs.size() || attrs[i] != '=') {
      if (i == nameStart) ++i;  // a stray character: step over it
      continue;
    }
    ++i;
    while (i < attrs.size() && isSpace(attrs[i])) ++i;
    if (i >= attrs.size()) break;
    char quote = attrs[i];
    size_t valueStart, valueEnd;
    if (quote == '"' || quote == '\'') {
      valueStart = i + 1;
      valueEnd = attrs.find(quote, valueStart);
      if (valueEnd == std::string_view::npos) valueEnd = attrs.size();
      i = std::min(valueEnd + 1, attrs.size());
    } else {
      valueStart = i;
      while (i < attrs.size() && !isSpace(attrs[i])) ++i;
      valueEnd = i;
    }
    attr.name = found;
    attr.value = attrs.substr(valueStart, valueEnd - valueStart);
    attr.raw = attrs.substr(nameStart, i - nameStart);
    pos = i;
    return true;
  }
  pos = attrs.size();
  return false;
}

bool xmlAttribute(std::string_view attrs, std::string_view name, std::string_view& value) {
  XmlAttr attr;
  for (size_t pos = 0; nextXmlAttribute(attrs, pos, attr);) {
    if (attr.name == name) {
      value = attr.value;
      return true;
    }
  }
  return false;
}

}  // namespace kestrin
