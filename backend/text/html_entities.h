// html_entities.h — HTML character references: the named table and the unescaping of text.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kestrin {

// HtmlEntity is one named reference: its name without "&" (with the ";" where the name
// carries one) and its replacement text in UTF-8.
struct HtmlEntity {
  const char* name;
  const char* value;
};

// htmlEntities returns every named reference of the HTML standard, sorted by name in byte
// order. The table is generated (tools/gen_html_entities.py).
std::span<const HtmlEntity> htmlEntities();

// The longest name in the table, and the longest one that may stand without its ";".
extern const size_t htmlEntityMaxName;
extern const size_t htmlEntityMaxBareName;

// lookupHtmlEntity returns the replacement text of the named reference name (without "&",
// with the ";" where it has one), or nullptr when the table has no such name.
const char* lookupHtmlEntity(std::string_view name);

// unescapeHTML replaces the character references in s the way an HTML parser reads text:
// "&#NNN;", "&#xHH;" and the named references, the ";" optional where the standard allows
// it. A reference that names nothing stays as written. It never fails.
std::string unescapeHTML(std::string_view s);

}  // namespace kestrin
