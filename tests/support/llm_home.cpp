#include "tests/support/llm_home.h"

#include "backend/base/embed_data.h"
#include "backend/base/log.h"
#include "backend/llm/llm_settings.h"
#include "backend/service.h"

namespace kestrin::test {

LLMHome::LLMHome(const std::optional<std::string>& systemConfig) {
  LogSink old = setLogSink([](const std::string&) {});
  ensureEmbeddedData();
  if (systemConfig) writeText(dir + "/fill_llm.yaml", *systemConfig);
  Init();
  setActiveLLMSettings({});
  setLogSink(old);
}

}  // namespace kestrin::test
