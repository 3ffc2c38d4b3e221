#include "backend/office/renderer_mode.h"

#include "backend/base/fsutil.h"
#include "backend/office/docpages.h"

namespace kestrin {

void writePreviewError(const std::string& dir, const Error& err) {
  (void)writeFile(joinPath(dir, "error.txt"), err.message(), 0644);
}

int runAsPreviewRenderer(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  const std::string& docx = args[0];
  const std::string& dir = args[1];
  if (Error err = makeDirs(dir)) {
    writePreviewError(dir, err);
    return 1;
  }
  if (Error err = RenderDocxPagePNGs(docx, dir)) {
    writePreviewError(dir, err);
    return 1;
  }
  return 0;
}

}  // namespace kestrin
