// body_restore.h — puts the source's own lines back into the body field, where the model
// shortened, split or retouched them.
#pragma once
#include <string>
#include <string_view>

namespace kestrin {

// postProcessBodyField maps each non-empty line of the body value to a line of the document:
// the longest source line that contains it (when it is under 85 % of that line), else the most
// similar source line scoring above 0.75; a line with neither stays as written. Empty lines
// are dropped. An empty body or document returns the body unchanged.
std::string postProcessBodyField(const std::string& body, const std::string& document);

// normalizeForCompare returns text trimmed and without Chinese and ASCII quotes, full-width
// punctuation (，。；：、！？（）【】), line breaks, tabs, spaces, U+00A0 and U+3000.
std::string normalizeForCompare(std::string_view text);

// longestCommonRunes returns the length, in characters, of the longest run of consecutive
// characters that a and b share; 0 when either is empty.
int longestCommonRunes(std::string_view a, std::string_view b);

}  // namespace kestrin
