// The legacy .doc path of ExtractText: the office engine converts the file to .docx first.
#include <unistd.h>

#include <string>
#include <vector>

#include "backend/base/fsutil.h"
#include "backend/office/wordcom.h"
#include "backend/text/doc_extract.h"

namespace kestrin {

namespace {

// The office engine's file-format code of the .docx format.
constexpr int docxFormat = 12;

// TempFiles deletes the files it holds when it goes out of scope, on every path.
struct TempFiles {
  std::vector<std::string> paths;
  ~TempFiles() {
    for (const std::string& p : paths) ::unlink(p.c_str());
  }
};

}  // namespace

Error extractDocText(std::string_view content, std::string& text) {
  text.clear();
  std::string src;
  if (Error err = makeTempFile("src-", ".doc", src)) return err;
  // The converted file is removed with the source, also after a failed conversion: both hold
  // the user's document and nobody else will clean them up.
  std::string target = src + ".x.docx";
  TempFiles cleanup{{src, target}};

  if (Error err = writeFile(src, content, 0600)) return err;
  if (Error err = wordConvert(src, target, docxFormat)) return err;
  std::string docx;
  if (Error err = readFile(target, docx, maxSourceDocumentBytes)) return err;
  return extractDocxTextFromBytes(docx, text);
}

}  // namespace kestrin
