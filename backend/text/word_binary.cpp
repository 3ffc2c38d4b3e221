#include "backend/text/word_binary.h"

#include <cstdint>
#include <string>

#include "backend/base/compound_file.h"

namespace kestrin {

namespace {

uint16_t le16(std::string_view b, size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// The file information block starts every Word document of these versions: its identifier,
// and at 0x0A the flags, among them fEncrypted (an encrypted or obfuscated document).
constexpr size_t kFibFlags = 0x0A;
constexpr uint16_t kFibEncrypted = 0x0100;

// encrypted reads the flag of a block whose identifier is one of Word's (Word 97–2003, Word
// 6/95, Word 2.0, Word 1.x); in a damaged block the bit means nothing.
bool encrypted(std::string_view fib) {
  if (fib.size() < kFibFlags + 2) return false;
  const uint16_t ident = le16(fib, 0);
  if (ident != 0xA5EC && ident != 0xA5DC && ident != 0xA5DB && ident != 0xA59B && ident != 0xA59C)
    return false;
  return (le16(fib, kFibFlags) & kFibEncrypted) != 0;
}

// The identifiers of Word for Windows 1.x and 2.0 files, which have no compound container.
bool flatWord(std::string_view content) {
  if (content.size() < 0x20) return false;
  const uint16_t ident = le16(content, 0);
  return ident == 0xA59B || ident == 0xA59C || ident == 0xA5DB;
}

}  // namespace

WordBinary wordBinaryKind(std::string_view content) {
  if (flatWord(content)) return encrypted(content) ? WordBinary::Locked : WordBinary::Word;
  if (!isCompoundFile(content)) return WordBinary::Other;
  CompoundFile file;
  if (readCompoundFile(content, file)) {
    // A directory this reader cannot follow may still open in the office.
    if (compoundHasStream(content, "EncryptedPackage")) return WordBinary::Locked;
    return compoundHasStream(content, "WordDocument") ? WordBinary::Word : WordBinary::Other;
  }
  if (findCompoundStream(file, "EncryptedPackage")) return WordBinary::Locked;
  const CompoundEntry* main = findCompoundStream(file, "WordDocument");
  if (!main) return WordBinary::Other;
  std::string fib;
  if (!readStreamStart(file, *main, 32, fib) && encrypted(fib)) return WordBinary::Locked;
  return WordBinary::Word;
}

}  // namespace kestrin
