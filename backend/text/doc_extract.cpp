#include "backend/text/doc_extract.h"

#include "backend/base/compound_file.h"
#include "backend/base/fsutil.h"
#include "backend/base/log.h"
#include "backend/base/text_decode.h"
#include "backend/base/textutil.h"
#include "backend/text/word_binary.h"

namespace kestrin {

Error ExtractText(const std::string& fileName, std::string_view content, std::string& text) {
  text.clear();
  std::string ext = lowerExtension(fileName);
  if (ext != ".txt" && ext != ".docx" && ext != ".doc" && ext != ".pdf")
    return Error::New("不支持的文档类型: " + ext + "（仅支持 .txt/.docx/.pdf/.doc）");
  if (content.size() > maxSourceDocumentBytes)
    return Error::New("文档过大（超过 " + std::to_string(maxSourceDocumentBytes >> 20) + " MB）");

  if (ext == ".txt") {
    // The text travels on in JSON, which must be valid UTF-8: a file in another encoding is
    // decoded, and bytes that fit no known encoding become U+FFFD.
    DecodedText decoded = decodeText(content);
    logLine("[text] 文本文件编码: " + std::string(decoded.encoding));
    text = std::move(decoded.text);
    return {};
  }
  std::string raw;
  Error err;
  if (ext == ".docx" && isCompoundFile(content)) {
    // Word saves a document with an opening password as a compound file around the encrypted
    // package; a legacy document may also have been renamed.
    switch (wordBinaryKind(content)) {
      case WordBinary::Locked: return Error::New(kLockedDocument);
      case WordBinary::Word: err = extractDocText(content, raw, fileName); break;
      case WordBinary::Other: err = extractDocxTextFromBytes(content, raw); break;
    }
  } else if (ext == ".docx") err = extractDocxTextFromBytes(content, raw);
  else if (ext == ".doc") err = extractDocText(content, raw, fileName);
  else err = extractPDFText(content, raw);
  if (err) return err;
  text = isValidUTF8(raw) ? std::move(raw) : toValidUTF8(raw);
  return {};
}

}  // namespace kestrin
