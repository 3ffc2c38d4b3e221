/*
 * Reads a document's text, settles the template by its ID or by the document type read from the
 * parts, and fills the template's fields from those parts.
 */
#include "backend/rules/offline_extract.h"

#include "backend/base/textutil.h"
#include "backend/rules/doc_parts.h"
#include "backend/rules/rule_fields.h"

namespace kestrin {

const char* const nothingReadMessage = "本机规则未从文档中读出任何字段";

Error OfflineExtract(const std::string& fileName, std::string_view content,
                     const std::string& templateID, bool detect, SmartExtractResult& out) {
  out = {};
  std::string id = templateID;
  std::string text;
  bool textRead = false;
  DocumentParts parts;

  // Detection needs the parts before the template, so the text is read here once and textRead
  // stops the second read.
  if (detect && trimSpace(id).empty()) {
    if (Error err = readSourceText(fileName, content, text)) return err;
    textRead = true;
    if (text.empty()) return Error::New(noSourceTextMessage);
    parts = readDocumentParts(text);
    if (Error err = templateForType(ruleDocumentType(parts), id)) return err;
  }
  std::vector<std::string> fields;
  if (Error err = templateFieldList(id, fields)) return err;
  if (!textRead) {
    if (Error err = readSourceText(fileName, content, text)) return err;
    if (text.empty()) return Error::New(noSourceTextMessage);
    parts = readDocumentParts(text);
  }

  FieldValues values = ruleFieldValues(parts, fields);
  // When no field is read from the document, the call fails even though defaults could fill the
  // fields.
  if (values.empty()) return Error::New(nothingReadMessage);
  completeExtraction(id, fields, std::move(values), out);
  out.Method = "offline";
  return {};
}

}  // namespace kestrin
