#include "backend/llm/llm_prompts.h"

#include <string_view>

#include "backend/base/textutil.h"
#include "backend/llm/llm_config.h"

namespace kestrin {

namespace {

// The built-in texts serve when the system configuration is missing or leaves a prompt blank,
// for example for a template the user added.
constexpr std::string_view builtinSystemPrompt =
    "你是公文内容抽取助手。给定文档正文与字段清单，按\"字段名：字段值\"的格式逐行返回，"
    "无内容则字段值留空，不要输出任何解释、JSON 或 markdown 代码块。";

constexpr std::string_view builtinUserPrompt =
    "请从下面的文档中抽取与字段清单对应的内容。\n"
    "字段清单：{{FIELDS}}\n"
    "\n"
    "请严格按照下面模板格式，每行一个字段（冒号必须为中文全角冒号：），字段后无内容则留空，"
    "不要输出任何解释、JSON 或 markdown 代码块：\n"
    "{{FIELDS_TEMPLATE}}\n"
    "\n"
    "待抽取文档正文：\n"
    "{{DOCUMENT}}";

std::string join(const std::vector<std::string>& items, std::string_view sep,
                 std::string_view suffix = {}) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
    out += suffix;
  }
  return out;
}

}  // namespace

extractPrompts buildExtractPrompts(const std::string& templateName,
                                   const std::vector<std::string>& fields,
                                   const std::string& document) {
  const fillLLMConfig& cfg = llmConfig();
  extractPrompts p;
  p.System = std::string(trimSpace(cfg.SystemPrompt));
  if (p.System.empty()) p.System = builtinSystemPrompt;

  std::string_view tmpl = builtinUserPrompt;
  if (auto it = cfg.Templates.find(templateName);
      it != cfg.Templates.end() && !trimSpace(it->second.UserPrompt).empty())
    tmpl = it->second.UserPrompt;

  const std::pair<std::string_view, std::string> replacements[] = {
      {"{{FIELDS_TEMPLATE}}", join(fields, "\n", "：")},
      {"{{FIELDS}}", join(fields, "、")},
      {"{{DOCUMENT}}", document},
  };
  std::string& out = p.User;
  out.reserve(tmpl.size() + document.size() + 256);
  size_t i = 0;
  while (i < tmpl.size()) {
    size_t at = tmpl.find("{{", i);
    if (at == std::string_view::npos) break;
    out.append(tmpl.substr(i, at - i));
    bool replaced = false;
    for (const auto& [token, value] : replacements) {
      if (tmpl.substr(at, token.size()) == token) {
        out += value;
        i = at + token.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out += '{';
      i = at + 1;
    }
  }
  out.append(tmpl.substr(std::min(i, tmpl.size())));
  return p;
}

}  // namespace kestrin
