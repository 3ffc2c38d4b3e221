#include "backend/office/child_roles.h"

#include <cstring>
#include <string>
#include <vector>

#include "backend/office/engine_mode.h"
#include "backend/office/renderer_mode.h"
#include "backend/office/wordcom.h"

namespace kestrin {

bool runChildRole(int argc, char** argv, int& exitCode) {
  if (argc < 2) return false;
  std::vector<std::string> args(argv + 2, argv + argc);
  if (std::strcmp(argv[1], "--as-office-engine") == 0) {
    exitCode = runAsOfficeEngine(args);
    return true;
  }
  if (std::strcmp(argv[1], "--as-preview-renderer") == 0) {
    exitCode = runAsPreviewRenderer(args);
    // The renderer's own engine goes with it, not merely when the system sees it orphaned.
    CleanupOfficeProcesses();
    return true;
  }
  return false;
}

}  // namespace kestrin
