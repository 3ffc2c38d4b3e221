// rule_fields.h — the values of a template's fields and the document's type, from the parts
// that readDocumentParts found.
#pragma once
#include <string>
#include <vector>

#include "backend/rules/doc_parts.h"
#include "backend/templates/fields.h"

namespace kestrin {

// ruleFieldValues returns the values of the fields (a template's field list) that the
// document's parts give: the header, number, title, addressee, body, attachments, signature,
// date, contact, closing block and the labelled lines of minutes under their usual synonyms;
// any other field from a line "字段名：值". A field the document does not give has no entry.
// Lines that went into a field of the list are left out of 正文.
FieldValues ruleFieldValues(const DocumentParts& parts, const std::vector<std::string>& fields);

// ruleDocumentType returns the document type — "报告请示", "函件", "公告通知" or "会议纪要" —
// from the title's ending, else from the structure (the mark of minutes, their labelled lines,
// a letter's number, the closing phrase of the body); "未知" when nothing tells.
std::string ruleDocumentType(const DocumentParts& parts);

}  // namespace kestrin
