#include "backend/llm/llm_extract.h"

#include "backend/base/quote.h"
#include "backend/base/textutil.h"
#include "backend/llm/body_restore.h"
#include "backend/llm/llm_client.h"
#include "backend/llm/llm_parse.h"
#include "backend/llm/llm_prompts.h"

namespace kestrin {

namespace {

// firstRunes returns the first n characters of s, followed by "..." when s is longer.
std::string firstRunes(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; ++count) {
    char32_t r;
    i += decodeRune(s, i, r);
  }
  return i < s.size() ? std::string(s.substr(0, i)) + "..." : std::string(s);
}

// firstBadByte returns the offset of the first invalid UTF-8 byte or U+FFFD, or npos.
size_t firstBadByte(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t n = decodeRune(s, i, r);
    if (r == 0xFFFD) return i;
    i += n;
  }
  return std::string_view::npos;
}

std::string fieldNames(const FieldValues& values) {
  std::string out = "[";
  for (const auto& [name, value] : values) {
    if (out.size() > 1) out += ' ';
    out += name;
  }
  return out + "]";
}

void finish(FieldValues& values, const std::string& document) {
  for (auto& [name, value] : values) value = sanitizeFieldValue(value);
  if (auto body = values.find("正文"); body != values.end() && !body->second.empty())
    body->second = postProcessBodyField(body->second, document);
}

}  // namespace

Error extractViaLLM(const LLMRequest& request, const std::string& templateName,
                    const std::vector<std::string>& fields, const std::string& document,
                    FieldValues& out) {
  out.clear();
  const LLMSettings s = resolveLLMEndpoint(request.Model, request.BaseURL, request.APIKey);
  if (s.Model.empty()) return Error::New(missingLLMConfigMessage);

  const extractPrompts prompts = buildExtractPrompts(templateName, fields, document);
  llmDebug("抽取请求 | 模板=" + quoteText(templateName) +
           " 字段数=" + std::to_string(fields.size()) +
           " 文档长度=" + std::to_string(document.size()) +
           " 配置来源=" + cfgSource(request.Model, request.BaseURL, request.APIKey) +
           " model=" + s.Model + " base=" + maskURL(s.BaseURL));

  std::string reply;
  if (Error err = llmChat("抽取", s, prompts.System, prompts.User, reply)) return err;
  // A service that echoes the request puts the key into the reply, from where it would reach
  // the log, an error message or a field; no document holds the key, so it goes at once.
  const std::string content = maskSecret(reply, s.APIKey);
  // A bearer token of any kind stays out of the log and the messages, though not out of the
  // fields: there it could only be what the document says.
  llmDebug("抽取结果预览 | content前120字符=" +
           quoteText(firstRunes(maskBearerTokens(content), 120)));

  Error plain = parseLLMPlainText(content, fields, out);
  if (!plain) {
    finish(out, document);
    llmDebug("抽取完成(纯文本) | 解析字段数=" + std::to_string(out.size()) +
             " 字段=" + fieldNames(out));
    return {};
  }
  llmDebug("抽取纯文本解析失败 | " + plain.message());

  if (Error err = parseLLMJSON(content, out)) {
    const std::string message = maskBearerTokens(err.message());
    llmDebug("抽取JSON解析失败 | " + message);
    if (size_t at = firstBadByte(content); at != std::string::npos) {
      size_t from = at > 20 ? at - 20 : 0;
      llmDebug("抽取解析诊断 | 非法字节位置=" + std::to_string(at) + " 附近=" +
               quoteText(maskBearerTokens(cutBytes(std::string_view(content).substr(from), 60))));
    }
    return Error::New(message);
  }
  finish(out, document);
  llmDebug("抽取完成(JSON) | 解析字段数=" + std::to_string(out.size()) +
           " 字段=" + fieldNames(out));
  return {};
}

}  // namespace kestrin
