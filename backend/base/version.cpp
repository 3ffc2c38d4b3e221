#include "backend/base/version.h"

namespace kestrin {

std::string programVersionText() {
  std::string text = programVersion();
  if (*programBuild()) text += std::string(" (git ") + programBuild() + ")";
  return text;
}

}  // namespace kestrin
