// Plain-text files in the encodings the editors of Chinese Windows write.
#include <gtest/gtest.h>

#include <string>

#include "backend/base/text_decode.h"

namespace kestrin {
namespace {

TEST(DecodeText, EncodingsByTheirMarksAndBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* text;
    const char* encoding;
  };
  const Case cases[] = {
      {"UTF-8", "通知 ok", "通知 ok", "UTF-8"},
      {"UTF-8 keeps its byte-order mark", "\xEF\xBB\xBF通知", "\xEF\xBB\xBF通知", "UTF-8"},
      {"empty", "", "", "UTF-8"},
      // GBK bytes of 通知, GB18030's four-byte form of U+1F600, and the euro sign.
      {"GBK and GB18030", "\xCD\xA8\xD6\xAA\xA2\xE3\x94\x39\xFC\x36\r\n", "通知€😀\r\n", "GB18030"},
      {"UTF-16 little-endian without its mark", std::string("\xFF\xFE\x1A\x90\xE5\x77\x0A\x00", 8),
       "通知\n", "UTF-16LE"},
      {"UTF-16 big-endian with a surrogate pair", std::string("\xFE\xFF\x90\x1A\xD8\x3D\xDE\x00", 8),
       "通😀", "UTF-16BE"},
      {"UTF-16 lone surrogate and odd last byte",
       std::string("\xFF\xFE\x3D\xD8\x41\x00\x42", 7), "\uFFFDA\uFFFD", "UTF-16LE"},
      // After the mark the bytes would read as GB18030 (EF BB, BF B5, C4 B5), but stay UTF-8.
      {"a UTF-8 mark wins over GB18030", "\xEF\xBB\xBF\xB5\xC4\xB5", "\xEF\xBB\xBF\uFFFD\u0135",
       "UTF-8（含无效字节）"},
      // 0xFF is neither UTF-8 nor GB18030; a lead byte cut off at the end is not GB18030 either.
      {"neither UTF-8 nor GB18030", "a\xFF\xC3(b", "a\uFFFD\uFFFD(b", "UTF-8（含无效字节）"},
      {"GB18030 cut off", "\xB5\xC4\xB5", "\uFFFD\u0135", "UTF-8（含无效字节）"},
  };
  for (const Case& c : cases) {
    DecodedText d = decodeText(c.bytes);
    EXPECT_EQ(d.text, c.text) << c.name;
    EXPECT_EQ(d.encoding, c.encoding) << c.name;
  }
}

}  // namespace
}  // namespace kestrin
