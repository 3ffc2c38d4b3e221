#include "backend/llm/smart_extract.h"

#include <nlohmann/json.hpp>
#include <set>

#include "backend/base/textutil.h"
#include "backend/llm/llm_classify.h"
#include "backend/llm/llm_config.h"
#include "backend/llm/llm_extract.h"
#include "backend/templates/field_defaults.h"
#include "backend/templates/template_fields.h"
#include "backend/templates/templates.h"
#include "backend/text/doc_extract.h"

namespace kestrin {

const char* const noSourceTextMessage = "文档未提取到文本内容";

Error readSourceText(const std::string& fileName, std::string_view content, std::string& text) {
  std::string raw;
  if (Error err = ExtractText(fileName, content, raw)) return Error::Wrap("文档解析失败", err);
  text = std::string(trimSpace(raw));
  return {};
}

Error templateForType(const std::string& type, std::string& id) {
  id.clear();
  for (const TemplateEntry& e : fillTemplates()) {
    if (e.Name.find(type) != std::string::npos) {
      id = e.ID;
      return {};
    }
  }
  return Error::New("未能自动匹配模板（识别为：" + type + "），请手动选择模板");
}

Error templateFieldList(const std::string& id, std::vector<std::string>& fields) {
  if (trimSpace(id).empty()) return Error::New("未提供模板（可开启自动识别）");
  std::string path;
  if (Error err = resolveFillTemplateFile(id, path)) return err;
  std::vector<std::string> tokens;
  if (Error err = extractTemplateTokens(path, tokens)) return Error::Wrap("解析模板失败", err);
  fields = baseFieldNames(tokens);
  return {};
}

void completeExtraction(const std::string& id, const std::vector<std::string>& fields,
                        FieldValues values, SmartExtractResult& out) {
  applyFieldDefaults(id, values);
  applyExtractDefaults(values, fields);

  out.Unmatched.clear();
  std::set<std::string> keys;
  for (const auto& [k, v] : values) keys.insert(std::string(trimSpace(k)));
  for (const std::string& f : fields)
    if (!keys.count(f)) out.Unmatched.push_back(f);

  out.OrgShortName.clear();
  for (const char* key : {"机构名称", "发文单位", "落款单位"}) {
    auto it = values.find(key);
    if (it == values.end()) continue;
    if (std::string s = matchOrgShortName(it->second); !s.empty()) {
      out.OrgShortName = s;
      break;
    }
  }
  out.Fields = std::move(values);
  out.TotalFields = static_cast<int>(fields.size());
  out.DetectedTemplateID = id;
}

Error SmartExtract(const std::string& fileName, std::string_view content,
                   const std::string& templateID, bool detect, const LLMRequest& request,
                   SmartExtractResult& out) {
  out = {};
  std::string id = templateID;
  std::string text;
  bool textRead = false;

  // With detection the document is read first, once: its text serves both requests.
  if (detect && trimSpace(id).empty()) {
    if (Error err = readSourceText(fileName, content, text)) return err;
    textRead = true;
    if (text.empty()) return Error::New(noSourceTextMessage);
    std::string type;
    if (Error err = detectDocumentType(request, text, type))
      return Error::Wrap("文档类型识别失败", err);
    if (Error err = templateForType(type, id)) return err;
  }
  std::vector<std::string> fields;
  if (Error err = templateFieldList(id, fields)) return err;

  std::string templateName = id;
  for (const TemplateEntry& e : fillTemplates()) {
    if (e.ID == id) {
      templateName = e.Name;
      break;
    }
  }

  if (!textRead) {
    if (Error err = readSourceText(fileName, content, text)) return err;
  }
  if (text.empty()) return Error::New(noSourceTextMessage);

  FieldValues values;
  if (Error err = extractViaLLM(request, templateName, fields, text, values))
    return Error::Wrap("智能抽取失败", err);
  completeExtraction(id, fields, std::move(values), out);
  out.Method = "model";
  return {};
}

std::string smartExtractResultJSON(const SmartExtractResult& r) {
  nlohmann::ordered_json j;
  j["fields"] = nlohmann::ordered_json::object();
  for (const auto& [k, v] : r.Fields) j["fields"][k] = v;
  j["unmatched"] = r.Unmatched;
  j["total_fields"] = r.TotalFields;
  j["detected_template_id"] = r.DetectedTemplateID;
  j["org_short_name"] = r.OrgShortName;
  j["method"] = r.Method;
  // Values come from documents and model replies; a stray invalid byte must not abort.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kestrin
