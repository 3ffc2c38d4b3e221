// window_bg_linux.h — the native window adjustments made once the window exists.
#pragma once

namespace kestrin {

// applyWindowBgFixes adjusts the native window behind handle. The window manager fixes that
// other platforms need have no counterpart here, so it does nothing.
void applyWindowBgFixes(void* handle);

}  // namespace kestrin
