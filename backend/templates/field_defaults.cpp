/*
 * Fills blank fields of a field-value map from related fields and supplies a default document
 * number, using the local year unless one is passed. The organisation fields are settled first,
 * the issue date is copied second, and the document number is built last from the template's
 * format and the short name that orgShortNameOf picks. applyExtractDefaults separately marks an
 * empty 抄送 as "无".
 */
#include "backend/templates/field_defaults.h"

#include <algorithm>
#include <ctime>

#include "backend/base/textutil.h"
#include "backend/llm/llm_config.h"
#include "backend/templates/templates.h"

namespace kestrin {

namespace {

int currentYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts years since 1900, so 126 gives 2026.
  return local.tm_year + 1900;
}

// A missing entry and a blank one both give "".
std::string trimmedValue(const FieldValues& values, const std::string& name) {
  auto it = values.find(name);
  return it == values.end() ? std::string() : std::string(trimSpace(it->second));
}

}  // namespace

std::string DocNumberDefault(const std::string& templateID, const std::string& shortName,
                             int year) {
  auto it = docNumberFormats().find(templateID);
  if (it == docNumberFormats().end()) return {};
  std::string out = it->second;
  replaceAll(out, "{Y}", std::to_string(year));
  std::string name(trimSpace(shortName));
  // With a blank short name "机构简称" stays in the result, so IsDocNumberPlaceholder still reports it
  // and a later fill may replace it.
  if (!name.empty()) replaceAll(out, "机构简称", name);
  return out;
}

std::string DocNumberDefault(const std::string& templateID, const std::string& shortName) {
  return DocNumberDefault(templateID, shortName, currentYear());
}

bool IsDocNumberPlaceholder(const std::string& docNumber) {
  std::string_view s = trimSpace(docNumber);
  return s.empty() || s.find("机构简称") != std::string_view::npos;
}

std::string orgShortNameOf(const FieldValues& values) {
  std::string org = trimmedValue(values, "机构名称");
  if (std::string s = matchOrgShortName(org); !s.empty()) return s;
  if (std::string s = matchOrgShortName(trimmedValue(values, "发文单位")); !s.empty()) return s;
  // The fallback may be empty when 机构名称 is blank.
  return org;
}

void applyFieldDefaults(const std::string& templateID, FieldValues& values, int year) {
  std::string org = trimmedValue(values, "机构名称");
  // 发文单位 is tried before 落款单位; the organisation fields are settled before 文号 so orgShortNameOf
  // sees the copied 机构名称.
  if (org.empty()) {
    std::string taken = trimmedValue(values, "发文单位");
    if (taken.empty()) taken = trimmedValue(values, "落款单位");
    if (!taken.empty()) {
      values["机构名称"] = taken;
      org = taken;
    }
  }
  if (!org.empty()) {
    if (trimmedValue(values, "发文单位").empty()) values["发文单位"] = org;
    if (trimmedValue(values, "落款单位").empty()) values["落款单位"] = org;
  }

  // The date is copied as written: no date is made up or reformatted.
  std::string written = trimmedValue(values, "成文日期");
  if (trimmedValue(values, "印发日期").empty() && !written.empty()) values["印发日期"] = written;

  auto number = values.find("文号");
  // A missing 文号 counts as a placeholder, being empty.
  if (IsDocNumberPlaceholder(number == values.end() ? std::string() : number->second)) {
    std::string def = DocNumberDefault(templateID, orgShortNameOf(values), year);
    // An empty default (template without a format) leaves 文号 as it stood.
    if (!def.empty()) values["文号"] = def;
  }
}

void applyFieldDefaults(const std::string& templateID, FieldValues& values) {
  applyFieldDefaults(templateID, values, currentYear());
}

void applyExtractDefaults(FieldValues& values, const std::vector<std::string>& fields) {
  // Only a template whose field list names 抄送 gets the default.
  if (std::find(fields.begin(), fields.end(), "抄送") == fields.end()) return;
  if (trimmedValue(values, "抄送").empty()) values["抄送"] = "无";
}

}  // namespace kestrin
