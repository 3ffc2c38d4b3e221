#include "backend/docpages.h"

namespace kestrin {

// Page rendering through the office engine is not built yet; until it is, every render
// fails with a message that says so, and the preview shows it.
Error RenderDocxPagePNGs(const std::string& /*docxPath*/, const std::string& /*dir*/) {
  return Error::New("页面渲染尚未实现");
}

}  // namespace kestrin
