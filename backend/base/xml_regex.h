// xml_regex.h — options for the regular expressions that read WordprocessingML of source files.
#pragma once
#include <re2/re2.h>

namespace kestrin {

// bytewise returns options that match byte by byte. The XML patterns are all ASCII, so a byte
// that is no UTF-8 then stays part of its paragraph instead of stopping the match, and later
// turns into U+FFFD.
inline RE2::Options bytewise() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  return o;
}

}  // namespace kestrin
