#include "backend/text/doc_extract.h"

#include "backend/base/textutil.h"

namespace kestrin {

namespace {

// extensionOf returns the lower-cased extension with its dot ("报告.DOCX" → ".docx"), or ""
// when the last piece of the name has no dot. Both separators count, since names may come
// from either kind of system.
std::string extensionOf(const std::string& fileName) {
  size_t sep = fileName.find_last_of("/\\");
  size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return "";
  std::string ext = fileName.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

bool isValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t r;
    size_t n = decodeRune(s, i, r);
    if (r == 0xFFFD && n == 1) return false;
    i += n;
  }
  return true;
}

}  // namespace

Error ExtractText(const std::string& fileName, std::string_view content, std::string& text) {
  text.clear();
  std::string ext = extensionOf(fileName);
  if (ext != ".txt" && ext != ".docx" && ext != ".doc" && ext != ".pdf")
    return Error::New("不支持的文档类型: " + ext + "（仅支持 .txt/.docx/.pdf/.doc）");
  if (content.size() > maxSourceDocumentBytes)
    return Error::New("文档过大（超过 " + std::to_string(maxSourceDocumentBytes >> 20) + " MB）");

  if (ext == ".txt") {
    // Taken as UTF-8 as it stands, byte-order mark included; only bytes that are no UTF-8
    // at all become U+FFFD, since the text travels on in JSON, which must be valid UTF-8.
    text = isValidUTF8(content) ? std::string(content) : toValidUTF8(content);
    return {};
  }
  std::string raw;
  Error err;
  if (ext == ".docx") err = extractDocxTextFromBytes(content, raw);
  else if (ext == ".doc") err = extractDocText(content, raw);
  else err = extractPDFText(content, raw);
  if (err) return err;
  text = isValidUTF8(raw) ? std::move(raw) : toValidUTF8(raw);
  return {};
}

}  // namespace kestrin
