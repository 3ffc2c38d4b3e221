#include "backend/service.h"

#include "backend/templates.h"

namespace kestrin {

void Init() {
  loadFillTemplates();
}

}  // namespace kestrin
