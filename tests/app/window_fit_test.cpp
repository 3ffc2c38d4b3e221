/*
 * Checks screenSizeFits: 1280 × 880 or larger fits, one pixel short in either dimension does not,
 * and a zero dimension passes.
 */
#include <gtest/gtest.h>

#include "app/platform/window_fit_linux.h"

namespace kestrin {
namespace {

TEST(ScreenSizeFits, Cases) {
  struct Case { int w, h; bool want; };
  const Case cases[] = {
      {1280, 880, true}, {1279, 880, false}, {1280, 879, false},
      {1920, 1080, true}, {1280, 720, false}, {0, 720, true}, {1000, 0, true},
  };
  for (const auto& c : cases) EXPECT_EQ(screenSizeFits(c.w, c.h), c.want) << c.w << "x" << c.h;
}

}  // namespace
}  // namespace kestrin
