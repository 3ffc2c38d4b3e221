// word_binary.h — what a file given as a legacy Word document (.doc) holds, told from its
// content before any office program sees it.
#pragma once
#include <string_view>

namespace kestrin {

// WordBinary is what a .doc file is: a Word document LibreOffice reads, one locked with a
// password, or something else.
enum class WordBinary { Word, Locked, Other };

// wordBinaryKind tells the kind of content. Word documents are Word 97–2003 and Word 6/95
// files (a compound file with a WordDocument stream, its name in any case) and Word for
// Windows 1.x and 2.0 files (no container, the file information block first). Locked are
// those whose file information block says they are encrypted, and password-protected Office
// 2007 documents (a compound file with an encrypted package).
WordBinary wordBinaryKind(std::string_view content);

}  // namespace kestrin
