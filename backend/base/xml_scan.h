// xml_scan.h — a lenient scanner over XML markup: each tag, comment, processing instruction,
// CDATA section and declaration in order, with the text between them left to the caller. It
// builds no tree and never fails, so damaged documents still give what they hold.
#pragma once
#include <cstddef>
#include <string_view>

namespace kestrin {

enum class XmlMarkup { startTag, endTag, emptyTag, comment, instruction, cdata, declaration };

// XmlToken is one piece of markup: xml[begin, end) from its "<" to just after its ">".
struct XmlToken {
  XmlMarkup kind = XmlMarkup::startTag;
  size_t begin = 0;
  size_t end = 0;
  std::string_view name;   // the tag's name with its prefix ("w:p"); empty for other markup
  std::string_view attrs;  // a tag's text after its name, up to "/>" or ">"
  bool closed = true;      // false when the input ends before the markup does
};

// nextXmlToken finds the first markup at or after pos and returns false when there is none.
// A ">" inside a quoted attribute value does not end a tag; markup that the input cuts off
// ends at the input's end with closed false.
bool nextXmlToken(std::string_view xml, size_t pos, XmlToken& token);

// XmlAttr is one attribute of a tag: its name with its prefix and its raw value; raw is the
// whole "name=\"value\"" text as it stands in attrs.
struct XmlAttr {
  std::string_view name;
  std::string_view value;
  std::string_view raw;
};

// nextXmlAttribute reads the attribute at or after pos in a tag's attrs, moves pos past it and
// returns false when there is none. Stray characters between attributes are stepped over.
bool nextXmlAttribute(std::string_view attrs, size_t& pos, XmlAttr& attr);

// xmlAttribute finds the attribute name in a tag's attrs and stores its raw value (entity
// references undecoded) in value; it returns false when the tag has no such attribute.
bool xmlAttribute(std::string_view attrs, std::string_view name, std::string_view& value);

}  // namespace kestrin
