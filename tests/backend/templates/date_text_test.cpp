// The date of a document as the standard writes it, and the warning for one written otherwise.
#include <gtest/gtest.h>

#include "backend/templates/date_text.h"

namespace kestrin {
namespace {

TEST(StandardDateText, ReadsTheUsualWaysOfWritingADate) {
  struct Case {
    const char* value;
    const char* want;  // "" when it reads as no date
  };
  const Case cases[] = {
      {"2026年3月5日", "2026年3月5日"},
      {"2026年03月05日", "2026年3月5日"},
      {" 2026 年 3 月 5 日 ", "2026年3月5日"},
      {"2026-3-5", "2026年3月5日"},
      {"2026-03-05", "2026年3月5日"},
      {"2026/12/31", "2026年12月31日"},
      {"2026.3.5", "2026年3月5日"},
      {"２０２６年３月５日", "2026年3月5日"},
      {"二〇二六年三月五日", "2026年3月5日"},
      {"二〇二六年十二月二十五日", "2026年12月25日"},
      {"二〇二六年十月三十一日", "2026年10月31日"},
      {"2024年2月29日", "2024年2月29日"},
      {"2026年2月29日", ""},
      {"2026年13月1日", ""},
      {"2026年4月31日", ""},
      {"26年3月5日", ""},
      {"2026年3月5", ""},
      {"2026-3/5", ""},
      {"2026年3月5日印发", ""},
      {"某年某月某日", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(standardDateText(c.value, out), *c.want != '\0') << c.value;
    if (*c.want) {
      EXPECT_EQ(out, c.want) << c.value;
    }
  }
}

TEST(IssueDateWarning, ShowsTheCorrectedFormOfTheActualDate) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026年03月05日", "成文日期应写作 2026年3月5日"},
      {"2026-3-5", "成文日期应写作 2026年3月5日"},
      {"2025.11.08", "成文日期应写作 2025年11月8日"},
      {"2026年3月5日", ""},
      {"  2026年3月5日", ""},
      {"三月五日", ""},
      {"", ""},
  };
  for (const auto& [value, want] : cases)
    EXPECT_EQ(issueDateWarning({{"成文日期", value}}), want) << value;
  EXPECT_EQ(issueDateWarning({{"印发日期", "2026-3-5"}}), "");
}

}  // namespace
}  // namespace kestrin
