// smart_extract.h — a source document in, every field of the right template out.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/llm/llm_settings.h"
#include "backend/templates/fields.h"

namespace kestrin {

// SmartExtractResult is the result of one smart extraction.
struct SmartExtractResult {
  FieldValues Fields;                  // fields: extracted values, completed with defaults
  std::vector<std::string> Unmatched;  // unmatched: template fields without a key in Fields
  int TotalFields = 0;                 // total_fields: number of the template's fields
  std::string DetectedTemplateID;      // detected_template_id: the template used
  std::string OrgShortName;            // org_short_name: short name found, or ""
  std::string Method = "model";        // method: "model", or "offline" for the offline reader
};

// SmartExtract reads the text of the document fileName/content, settles the template (the
// given templateID, or with detect and no ID the catalogue's first template whose name
// contains the document type the model names), asks the model for the template's fields and
// completes them with the field defaults. It fails with "文档解析失败: …", "文档未提取到文本内容",
// "文档类型识别失败: …", "未能自动匹配模板（识别为：…），请手动选择模板",
// "未提供模板（可开启自动识别）", "未找到模板: …", "解析模板失败: …" or "智能抽取失败: …".
Error SmartExtract(const std::string& fileName, std::string_view content,
                   const std::string& templateID, bool detect, const LLMRequest& request,
                   SmartExtractResult& out);

// smartExtractResultJSON returns the result as a JSON object with the members fields,
// unmatched, total_fields, detected_template_id, org_short_name and method, indented by two
// spaces.
std::string smartExtractResultJSON(const SmartExtractResult& result);

// The steps that smart extraction shares with the offline reader.

// readSourceText stores in text the document's text, trimmed. It fails with "文档解析失败: …".
Error readSourceText(const std::string& fileName, std::string_view content, std::string& text);

// noSourceTextMessage is the error of a document without text.
extern const char* const noSourceTextMessage;

// templateForType stores in id the ID of the catalogue's first template whose name contains
// the document type. It fails with "未能自动匹配模板（识别为：…），请手动选择模板".
Error templateForType(const std::string& type, std::string& id);

// templateFieldList stores in fields the field list of the template with this ID, in template
// order. It fails with "未提供模板（可开启自动识别）" for an empty ID, "未找到模板: …" or
// "解析模板失败: …".
Error templateFieldList(const std::string& id, std::vector<std::string>& fields);

// completeExtraction completes values with the field defaults and fills out: the fields, the
// template's fields without a key, their number, the template ID and the organisation short
// name of the first of 机构名称, 发文单位 and 落款单位 that has one.
void completeExtraction(const std::string& id, const std::vector<std::string>& fields,
                        FieldValues values, SmartExtractResult& out);

}  // namespace kestrin
