// field_defaults.h — fields filled from one another (organisation, issue date) and the
// default document number, applied to a field-value map just before every fill.
#pragma once
#include <string>
#include <vector>

#include "backend/templates/fields.h"

namespace kestrin {

// DocNumberDefault returns the template's document-number format with "{Y}" replaced by the
// year and "机构简称" by the trimmed short name (kept when the short name is blank), or ""
// when the template has no format. The two-argument form uses the local clock's year.
std::string DocNumberDefault(const std::string& templateID, const std::string& shortName);
std::string DocNumberDefault(const std::string& templateID, const std::string& shortName,
                             int year);

// IsDocNumberPlaceholder reports whether a document number is blank or still holds
// "机构简称", so that a default may replace it.
bool IsDocNumberPlaceholder(const std::string& docNumber);

// orgShortNameOf returns the short name for the document number: the short-name table's match
// for 机构名称, else for 发文单位, else 机构名称 itself, trimmed.
std::string orgShortNameOf(const FieldValues& values);

// applyFieldDefaults fills the blank organisation fields (机构名称, 发文单位, 落款单位) from one
// another, 印发日期 from 成文日期, and a placeholder 文号 with the template's default number.
void applyFieldDefaults(const std::string& templateID, FieldValues& values);
void applyFieldDefaults(const std::string& templateID, FieldValues& values, int year);

// applyExtractDefaults sets 抄送 to "无" when the template has that field and it came back
// blank from an extraction.
void applyExtractDefaults(FieldValues& values, const std::vector<std::string>& fields);

}  // namespace kestrin
