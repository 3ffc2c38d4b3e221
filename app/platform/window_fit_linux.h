// window_fit_linux.h — whether the primary screen holds the default window size.
#pragma once

namespace kestrin {

constexpr int kDefaultWindowWidth = 1280;
constexpr int kDefaultWindowHeight = 880;

// screenFitsDefaultWindow reports whether the primary screen's available area, in
// device-independent pixels, is at least 1280 × 880. A screen that cannot be measured
// counts as large enough.
bool screenFitsDefaultWindow();

// screenSizeFits is the rule itself: true when w or h is 0 (unknown) or both are large enough.
bool screenSizeFits(int w, int h);

}  // namespace kestrin
