#include "app/platform/window_bg_linux.h"

namespace kestrin {

void applyWindowBgFixes(void* /*handle*/) {}

}  // namespace kestrin
