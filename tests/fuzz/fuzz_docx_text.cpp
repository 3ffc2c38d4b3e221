// libFuzzer target for the .docx text path: arbitrary bytes as a whole .docx, and the same
// bytes as the document and numbering parts on their own. The archive's CRC check turns
// most mutated entries away before their XML is read, so the parts are fed directly too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backend/text/doc_extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string text;
  (void)kestrin::extractDocxTextFromBytes(bytes, text);

  kestrin::docxNumbering numbering = kestrin::parseNumbering(bytes);
  kestrin::parseStyles(numbering, bytes);
  numbering.textBudget = size_t(64) << 20;
  std::string body;
  (void)kestrin::extractDocxBodyText(bytes, numbering, body);
  (void)kestrin::stripLeadingListNumber(bytes, body.substr(0, 16));
  return 0;
}
