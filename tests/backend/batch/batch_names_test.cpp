// File names of a batch: safe on every file system, unique within the batch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/batch/batch_names.h"

namespace kestrin {
namespace {

// repeat gives prefix followed by n copies of s.
std::string repeat(const std::string& s, int n, const std::string& prefix = "") {
  std::string out = prefix;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SafeFileStem, CharactersFileNamesCannotHold) {
  struct Case {
    std::string name, want;
  };
  const Case cases[] = {
      {"关于2025年度预算的请示/报告", "关于2025年度预算的请示_报告"},
      {"a:b*c?d\"e<f>g|h\\i", "a_b_c_d_e_f_g_h_i"},
      {"第一行\r\n第二行\t尾", "第一行  第二行 尾"},
      {std::string("控\x01制\x7F"), "控_制_"},
      {"  ..通知..  ", "通知"},
      {" . . ", ""},
      {"", ""},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"Com1", "_Com1"},
      {"COM10", "COM10"},
      {"CONSOLE", "CONSOLE"},
      {"conin$", "_conin$"},
      {"CONOUT$.x", "_CONOUT$.x"},
      {"COM0", "_COM0"},
      {"lpt0", "_lpt0"},
      {"COM\u00B9", "_COM\u00B9"},
      {"LPT\u00B3.txt", "_LPT\u00B3.txt"},
      // Turning the text around could make "通知\u202Excod.exe" show as "通知exe.docx".
      {"通知\u202Excod.exe", "通知xcod.exe"},
      {"\u200B通\u200D知\uFEFF\u2066\u200F", "通知"},
      // 180 bytes hold 60 three-byte characters; a character is never cut in two.
      {repeat("通", 100), repeat("通", 60)},
      {repeat("通", 100, "a"), repeat("通", 59, "a")},
      {repeat("通", 59) + "  .尾", repeat("通", 59)},
  };
  for (const Case& c : cases) EXPECT_EQ(safeFileStem(c.name), c.want) << c.name;
}

TEST(BatchNamer, EqualNamesGetNumbers) {
  BatchNamer namer;
  std::vector<std::string> got;
  for (const char* stem : {"通知", "通知", "Report", "report", "通知（2）", "通知", "函",
                           "Ärger", "ärger", "ＡＢ", "ａｂ", "Žádost", "žÁDOST", "Приказ", "ПРИКАЗ"})
    got.push_back(namer.unique(stem));
  EXPECT_EQ(got, (std::vector<std::string>{"通知", "通知（2）", "Report", "report（2）",
                                           "通知（2）（2）", "通知（3）", "函", "Ärger",
                                           "ärger（2）", "ＡＢ", "ａｂ（2）", "Žádost",
                                           "žÁDOST（2）", "Приказ", "ПРИКАЗ（2）"}));
}

TEST(NamePattern, PlaceholdersFieldsAndTheRowNumber) {
  const std::vector<std::string> fields = {"标题", "主送机关", "正文"};
  const FieldValues values = {{"标题", "关于某事的函"}, {"主送机关", "甲局"}, {"正文", ""}};
  struct Case {
    const char* pattern;
    const char* want;
  };
  const Case cases[] = {
      {"{{标题}}", "关于某事的函"},
      {"{{行号}}-{{ 主送机关 }}", "7-甲局"},
      {"致{{主送机关}}：{{标题}}", "致甲局：关于某事的函"},
      {"{{正文}}", ""},
      {"固定名", "固定名"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(checkNamePattern(c.pattern, fields)) << c.pattern;
    EXPECT_EQ(expandNamePattern(c.pattern, values, 7), c.want) << c.pattern;
  }
  Error err = checkNamePattern("{{标题}}-{{单位}}", fields);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "文件名模式中的 {{单位}} 不是模板的字段");
  for (const char* empty : {"{{}}", "{{ }}-{{标题}}"}) {
    err = checkNamePattern(empty, fields);
    ASSERT_TRUE(err) << empty;
    EXPECT_EQ(err.message(), "文件名模式中的 {{}} 没有写字段名");
  }
  err = checkNamePattern("{{标题", fields);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "文件名模式 {{标题 中的“{{”没有闭合");
  // A template field named 行号 wins over the row number.
  EXPECT_EQ(expandNamePattern("{{行号}}", {{"行号", "A-1"}}, 3), "A-1");
}

}  // namespace
}  // namespace kestrin
