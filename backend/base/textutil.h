// textutil.h — the UTF-8 and string helpers every module needs.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrin {

// trimSpace removes Unicode white space from both ends of s: ASCII space and controls
// \t \n \v \f \r, U+0085, the no-break space U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029,
// U+202F, U+205F and the full-width space U+3000.
std::string_view trimSpace(std::string_view s);

// isSpaceRune reports whether the code point belongs to trimSpace's set.
bool isSpaceRune(char32_t r);

// decodeRune reads the UTF-8 sequence at s[i], stores its code point in r and returns its
// length in bytes; an invalid byte gives U+FFFD and length 1.
size_t decodeRune(std::string_view s, size_t i, char32_t& r);

// appendRune appends the UTF-8 form of r to out.
void appendRune(std::string& out, char32_t r);

// fromUTF8 returns the code points of s (an invalid byte becomes U+FFFD).
std::u32string fromUTF8(std::string_view s);

// toUTF8 returns the UTF-8 form of s.
std::string toUTF8(std::u32string_view s);

// replaceAll replaces every occurrence of from (not empty) in s by to, left to right; the
// replaced text is not searched again.
void replaceAll(std::string& s, std::string_view from, std::string_view to);

// toValidUTF8 returns s with each invalid byte replaced by U+FFFD.
std::string toValidUTF8(std::string_view s);

// withoutRunes returns s without the characters for which drop holds; bytes that are not UTF-8
// are kept as they stand.
std::string withoutRunes(std::string_view s, bool (*drop)(char32_t));

// squeezeSpace returns s without any of trimSpace's white space, anywhere in it: the form in
// which a text is compared with what a laid-out page shows, where spaces come and go.
std::string squeezeSpace(std::string_view s);

// runeCount returns the number of code points of s (an invalid byte counts as one).
size_t runeCount(std::string_view s);

// isValidUTF8 reports whether s is UTF-8 throughout (no overlong forms, no surrogates).
bool isValidUTF8(std::string_view s);

}  // namespace kestrin
