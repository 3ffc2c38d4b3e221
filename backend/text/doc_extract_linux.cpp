// The legacy .doc path of ExtractText: the office engine converts the file to .docx first.
#include <string>

#include "backend/base/fsutil.h"
#include "backend/office/office_linux.h"
#include "backend/office/wordcom.h"
#include "backend/text/doc_extract.h"
#include "backend/text/word_binary.h"

namespace kestrin {

namespace {

// The office engine's file-format code of the .docx format.
constexpr int docxFormat = 12;

// fileNameOf is the part of a path after its last "/" or "\\" (names chosen on Windows
// travel with their backslashes).
std::string fileNameOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Error extractDocText(std::string_view content, std::string& text, const std::string& fileName) {
  text.clear();
  // A Word 2007 document under the old extension is read as what it is.
  if (content.substr(0, 4) == std::string_view("PK\x03\x04", 4))
    return extractDocxTextFromBytes(content, text);
  // Anything else (a web page or RTF saved as .doc) would make the office pick another import,
  // which may fetch style sheets and images from the network: it is refused. A locked document
  // is refused at once; the office could only fail on it, after a long wait.
  switch (wordBinaryKind(content)) {
    case WordBinary::Word: break;
    case WordBinary::Locked: return Error::New(kLockedDocument);
    case WordBinary::Other: return Error::New("不是有效的 .doc 文件");
  }
  // The folder holds the copy of the user's document and its conversion; both go with it, also
  // after a failed conversion: nobody else will clean them up.
  RemoveOnExit folder;
  if (Error err = makeTempDir("src-", folder.path)) return err;
  std::string src = joinPath(folder.path, officeSourceName(fileNameOf(fileName), "doc"));
  std::string target = joinPath(folder.path, "converted.docx");

  if (Error err = writeFile(src, content, 0600)) return err;
  if (Error err = wordConvert(src, target, docxFormat)) return err;
  std::string docx;
  if (Error err = readFile(target, docx, maxSourceDocumentBytes)) return err;
  return extractDocxTextFromBytes(docx, text);
}

}  // namespace kestrin
