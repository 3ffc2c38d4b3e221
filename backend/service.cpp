#include "backend/service.h"

#include "backend/llm_config.h"
#include "backend/templates.h"

namespace kestrin {

void Init() {
  loadFillTemplates();
  loadLLMConfig();
}

}  // namespace kestrin
