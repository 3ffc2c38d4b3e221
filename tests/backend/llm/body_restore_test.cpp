// The body field brought back to the source's own lines.
#include <gtest/gtest.h>

#include "backend/llm/body_restore.h"

namespace kestrin {
namespace {

const std::string kSource =
    "关于做好年度检查工作的通知\n"
    "\n"
    "  一、检查范围。本次检查覆盖全体部门和下属单位。\n"
    "二、工作要求：各部门要高度重视。\n"
    "三、时间安排：检查自三月一日起，至三月三十一日止，各部门按时报送材料。\r\n"
    "特此通知。\n";

TEST(PostProcessBodyField, RestoresLinesFromTheSource) {
  struct Case {
    const char* name;
    std::string body, want;
  };
  const Case cases[] = {
      {"a shortened line becomes the whole source line", "二、工作要求",
       "二、工作要求：各部门要高度重视。"},
      {"two fragments of one paragraph become that paragraph twice",
       "三、时间安排：检查自三月一日起\n各部门按时报送材料。",
       "三、时间安排：检查自三月一日起，至三月三十一日止，各部门按时报送材料。\n"
       "三、时间安排：检查自三月一日起，至三月三十一日止，各部门按时报送材料。"},
      {"retouched punctuation and an added word",
       "一、检查范围：本次检查覆盖全体部门和下属各单位",
       "一、检查范围。本次检查覆盖全体部门和下属单位。"},
      {"a line with no similar source line stays", "四、其他事项另行通知。",
       "四、其他事项另行通知。"},
      {"empty lines go, lines are trimmed, punctuation-only lines stay",
       "\n  特此通知。 \n\n\u3000。。\n", "特此通知。\n。。"},
      {"a line equal to its source line", "特此通知。", "特此通知。"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(postProcessBodyField(c.body, kSource), c.want) << c.name;
}

TEST(PostProcessBodyField, ContainmentPrefersTheLongestSourceLine) {
  const std::string source = "检查范围包括各部门\n本次检查范围包括各部门和全部下属单位\n检查范围";
  EXPECT_EQ(postProcessBodyField("检查范围包括", source), "本次检查范围包括各部门和全部下属单位");
  // At 85 % of a source line or more the line is close enough as it is: similarity decides.
  EXPECT_EQ(postProcessBodyField("检查范围包括各部", "检查范围包括各部门"), "检查范围包括各部门");
  EXPECT_EQ(postProcessBodyField("检查范围包括各部门", "检查范围包括各部门。"),
            "检查范围包括各部门。");
}

TEST(PostProcessBodyField, EmptyBodyOrDocumentChangesNothing) {
  EXPECT_EQ(postProcessBodyField("", kSource), "");
  EXPECT_EQ(postProcessBodyField(" 二、工作要求 \n\n", ""), " 二、工作要求 \n\n");
}

TEST(NormalizeForCompare, DropsChinesePunctuationAndSpacing) {
  const std::pair<std::string, std::string> cases[] = {
      {" \u3000一、（检查）“范围”：全体 部门。！？；【注】\t\r\n", "一检查范围全体部门注"},
      {"a,b.c:d;e!f?(g)", "a,b.c:d;e!f?(g)"},
      {"\"x\" 'y'\u00A0z", "xyz"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalizeForCompare(in), want) << in;
}

TEST(LongestCommonRunes, CountsCharactersOfTheLongestSharedRun) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  const Case cases[] = {
      {"", "abc", 0},
      {"abc", "", 0},
      {"abc", "abc", 3},
      {"xabcy", "zabcw", 3},
      {"关于开展检查", "开展检查工作", 4},
      {"甲乙丙", "丁戊己", 0},
      {"aaaa", "aa", 2},
      {"abcdxyz", "xyzabcd", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(longestCommonRunes(c.a, c.b), c.want) << c.a << " " << c.b;
}

}  // namespace
}  // namespace kestrin
