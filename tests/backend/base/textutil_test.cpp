// The UTF-8 helpers that compare texts with what a laid-out page shows.
#include <gtest/gtest.h>

#include "backend/base/textutil.h"

namespace kestrin {
namespace {

TEST(TextUtil, SqueezeSpaceAndRuneCount) {
  struct Case {
    std::string in, squeezed;
    size_t runes;
  };
  const Case cases[] = {
      {" 关于\t2025 年\u3000工作\u00a0的\n通知 ", "关于2025年工作的通知", 19},
      {"", "", 0},
      {"\u3000\u3000", "", 2},
      {"a\xff b", "a\xff" "b", 4},  // an invalid byte stays and counts as one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(squeezeSpace(c.in), c.squeezed) << c.in;
    EXPECT_EQ(runeCount(c.in), c.runes) << c.in;
  }
}

}  // namespace
}  // namespace kestrin
