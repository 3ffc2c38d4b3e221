// symbol_fonts.h — the Unicode characters behind the symbol fonts. Word stores a character of
// Symbol or Wingdings (a bullet, a check mark) as a code of that font, not as the character
// a reader sees.
#pragma once
#include <cstdint>
#include <string_view>

namespace kestrin {

// symbolFontChar returns the Unicode character that code shows in font, or 0 when there is
// none worth writing. Codes of the symbol fonts may be given as Word writes them (0xF020 …
// 0xF0FF) or as bytes (0x20 … 0xFF); Symbol and Wingdings are known by name, case-
// insensitively, with their most common characters. In any other font a code is a Unicode
// character itself, except in the private-use area, which only that font can show.
char32_t symbolFontChar(std::string_view font, uint32_t code);

}  // namespace kestrin
