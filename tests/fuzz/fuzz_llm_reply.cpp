// libFuzzer target for the reading of the model's reply: the bytes as a chat-completions
// envelope, its content (or the bytes themselves) through every reading of the fields, the
// body restoration against a small document, and the masking of the key and bearer tokens.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/log.h"
#include "backend/llm/body_restore.h"
#include "backend/llm/llm_client.h"
#include "backend/llm/llm_parse.h"
#include "backend/llm/redact.h"

namespace {

const std::vector<std::string> kFields = {"标题", "文号", "主送机关", "正文", "附件", "联系电话"};
const std::string kDocument =
    "关于开展安全检查的通知\n各部门：\n一、检查范围：全体部门。\n二、工作要求：各部门要高度重视。\n";
const std::string kKey = "sk-test/4f9+Q2x7Lm0pZ8rT";

void readFields(std::string_view content) {
  kestrin::FieldValues values;
  if (kestrin::parseLLMPlainText(content, kFields, values))
    (void)kestrin::parseLLMJSON(content, values);
  for (auto& [name, value] : values) {
    value = kestrin::sanitizeFieldValue(value);
    if (name == "正文" && !value.empty()) value = kestrin::postProcessBodyField(value, kDocument);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kestrin::setLogSink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string content;
  bool found = false;
  if (!kestrin::readChatEnvelope(bytes, content, found) && found) readFields(content);
  readFields(bytes);
  (void)kestrin::redactReply(bytes, kKey);
  (void)kestrin::maskSecret(bytes, bytes.substr(0, 12));
  return 0;
}
