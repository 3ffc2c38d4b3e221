// libFuzzer target for the YAML configuration: the bytes as fill_llm.yaml and as
// fill_llm_user.yaml, and the comment-keeping removal of a top-level key from them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "backend/base/yaml_edit.h"
#include "backend/llm/llm_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kestrin::fillLLMConfig config;
  (void)kestrin::parseFillLLMConfig(text, config);
  kestrin::userLLMFile user;
  (void)kestrin::parseUserLLMFile(text, user);
  for (const char* key : {"user_llm", "ads"}) {
    bool found = false;
    if (kestrin::hasTopLevelYAMLKey(text, key, found) || !found) continue;
    std::string edited;
    (void)kestrin::removeTopLevelYAMLKey(text, key, edited);
  }
  return 0;
}
