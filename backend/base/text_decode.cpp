#include "backend/base/text_decode.h"

#include <errno.h>
#include <iconv.h>

#include "backend/base/textutil.h"

namespace kestrin {

namespace {

// decodeUTF16 decodes the bytes after a byte-order mark; unpaired surrogates and an odd byte
// at the end become U+FFFD.
std::string decodeUTF16(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  auto unit = [&](size_t i) -> char32_t {
    auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? char32_t(b0 << 8 | b1) : char32_t(b1 << 8 | b0);
  };
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendRune(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    appendRune(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  if (i < bytes.size()) appendRune(out, 0xFFFD);
  return out;
}

// decodeGB18030 converts the whole of bytes with the system's iconv and returns false when a
// sequence is not GB18030 (or the system has no converter for it).
bool decodeGB18030(std::string_view bytes, std::string& out) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == iconv_t(-1)) return false;
  // One to four bytes of GB18030 give at most four bytes of UTF-8, and two bytes give three.
  out.assign(bytes.size() + bytes.size() / 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* dst = out.data();
  size_t outLeft = out.size();
  bool ok = true;
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &dst, &outLeft) != size_t(-1)) continue;
    if (errno != E2BIG) {
      ok = false;
      break;
    }
    size_t used = out.size() - outLeft;
    out.resize(out.size() * 2);
    dst = out.data() + used;
    outLeft = out.size() - used;
  }
  iconv_close(cd);
  if (!ok) {
    out.clear();
    return false;
  }
  out.resize(out.size() - outLeft);
  return true;
}

}  // namespace

DecodedText decodeText(std::string_view bytes) {
  if (isValidUTF8(bytes)) return {std::string(bytes), "UTF-8"};
  if (bytes.starts_with("\xEF\xBB\xBF")) return {toValidUTF8(bytes), "UTF-8（含无效字节）"};
  if (bytes.starts_with("\xFF\xFE")) return {decodeUTF16(bytes.substr(2), false), "UTF-16LE"};
  if (bytes.starts_with("\xFE\xFF")) return {decodeUTF16(bytes.substr(2), true), "UTF-16BE"};
  std::string text;
  if (decodeGB18030(bytes, text)) return {std::move(text), "GB18030"};
  return {toValidUTF8(bytes), "UTF-8（含无效字节）"};
}

}  // namespace kestrin
