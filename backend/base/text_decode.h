// text_decode.h — the text of a plain-text file as the editors of Chinese Windows save it:
// UTF-8 with or without a byte-order mark, UTF-16 with a byte-order mark ("Unicode" in
// Notepad), or GB18030, the superset of GBK and GB2312 that Notepad writes as "ANSI".
#pragma once
#include <string>
#include <string_view>

namespace kestrin {

// DecodedText is a file's text in UTF-8 and the name of the encoding it was read in.
struct DecodedText {
  std::string text;
  std::string_view encoding;  // "UTF-8", "UTF-16LE", "UTF-16BE", "GB18030", or "UTF-8（含无效字节）"
};

// decodeText reads bytes by this rule: valid UTF-8 stays as it is, a byte-order mark included;
// after a UTF-8 byte-order mark the bytes are UTF-8 whatever follows; a UTF-16 byte-order mark
// decodes the rest as UTF-16 of that byte order, without the mark; otherwise bytes that are
// valid GB18030 throughout are decoded as GB18030. Anything else is taken as UTF-8 with each
// invalid byte replaced by U+FFFD.
DecodedText decodeText(std::string_view bytes);

}  // namespace kestrin
