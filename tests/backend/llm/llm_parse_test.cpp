// Prompts and the pieces that read the model's reply.
#include <gtest/gtest.h>

#include "backend/llm/llm_parse.h"
#include "backend/llm/llm_prompts.h"
#include "tests/support/llm_home.h"

namespace kestrin {
namespace {

const std::vector<std::string> kFields = {"标题", "文号", "正文", "附件"};

TEST(BuildExtractPrompts, ConfiguredTextsOrTheBuiltInOnes) {
  test::LLMHome home(R"(system_prompt: "  系统提示\n"
templates:
  "02.函件": {user_prompt: "清单={{FIELDS}}|{{{FIELDS}}}|{{FIELDS_TEMPLATE}}|{{DOCUMENT}}|{{X}}"}
  "03.公告通知": {user_prompt: " \n "}
)");
  // The document's own placeholders are not replaced again.
  const std::string doc = "原文 {{FIELDS}} {{DOCUMENT}}";
  extractPrompts p = buildExtractPrompts("02.函件", {"标题", "正文"}, doc);
  EXPECT_EQ(p.System, "系统提示");
  EXPECT_EQ(p.User, "清单=标题、正文|{标题、正文}|标题：\n正文：|" + doc + "|{{X}}");

  const std::string builtinUser =
      "请从下面的文档中抽取与字段清单对应的内容。\n"
      "字段清单：标题、文号、正文\n"
      "\n"
      "请严格按照下面模板格式，每行一个字段（冒号必须为中文全角冒号：），字段后无内容则留空，"
      "不要输出任何解释、JSON 或 markdown 代码块：\n"
      "标题：\n文号：\n正文：\n"
      "\n"
      "待抽取文档正文：\n"
      "文档";
  for (const char* name : {"03.公告通知", "99.自定义"})
    EXPECT_EQ(buildExtractPrompts(name, {"标题", "文号", "正文"}, "文档").User, builtinUser)
        << name;

  test::LLMHome blank("system_prompt: \"\\u3000\"\n");
  EXPECT_EQ(buildExtractPrompts("02.函件", {"标题"}, "d").System,
            "你是公文内容抽取助手。给定文档正文与字段清单，按\"字段名：字段值\"的格式逐行返回，"
            "无内容则字段值留空，不要输出任何解释、JSON 或 markdown 代码块。");
}

TEST(BuildExtractPrompts, ShippedTemplatesUseTheirOwnPrompt) {
  test::LLMHome home;
  extractPrompts p = buildExtractPrompts("02.函件", {"标题", "正文"}, "函的原文");
  EXPECT_NE(p.System.find("7. "), std::string::npos);
  EXPECT_NE(p.User.find("字段清单：标题、正文\n"), std::string::npos) << p.User;
  EXPECT_NE(p.User.find("\n标题：\n正文：\n"), std::string::npos) << p.User;
  EXPECT_TRUE(p.User.ends_with("\n函的原文\n")) << p.User;
  EXPECT_EQ(p.User.find("{{"), std::string::npos) << p.User;
}

TEST(ParseLLMPlainText, ReadsFieldLines) {
  struct Case {
    const char* name;
    std::string reply;
    FieldValues want;
  };
  const Case cases[] = {
      {"only the first colon separates",
       "标题：关于开展检查的通知\n正文：一、检查范围：全体部门",
       {{"标题", "关于开展检查的通知"}, {"正文", "一、检查范围：全体部门"}}},
      {"ASCII colons", "标题: 通知\r\n文号:  ", {{"标题", "通知"}, {"文号", ""}}},
      {"bare fence", "```\n标题：通知\n文号：某〔2025〕1号\n```",
       {{"标题", "通知"}, {"文号", "某〔2025〕1号"}}},
      {"fence with a language word and prose around it",
       "结果如下：\n```text  \n标题：通知\n```\n以上。", {{"标题", "通知"}}},
      {"unknown names and following lines continue the field",
       "好的：\n标题：通知\n正文：第一段\n\n备注：无\n\u3000第二段\u3000\n附件：清单",
       {{"标题", "通知"}, {"正文", "第一段\n备注：无\n第二段"}, {"附件", "清单"}}},
      {"an empty value gathers the lines below it", "正文：\n第一段\n第二段",
       {{"正文", "\n第一段\n第二段"}}},
      {"a later line of the same name wins", "标题：甲\n标题：乙", {{"标题", "乙"}}},
      {"name with spaces around it", " 标题 ：通知", {{"标题", "通知"}}},
  };
  for (const Case& c : cases) {
    FieldValues got;
    Error err = parseLLMPlainText(c.reply, kFields, got);
    EXPECT_FALSE(err) << c.name << ": " << err.message();
    EXPECT_EQ(got, c.want) << c.name;
  }

  for (const char* reply : {"", "没有字段", "{\"标题\":\"通知\"}", "备注：无\n说明: x"}) {
    FieldValues got;
    Error err = parseLLMPlainText(reply, kFields, got);
    ASSERT_TRUE(err) << reply;
    EXPECT_EQ(err.message(), "未从纯文本中提取到字段");
  }
}

TEST(ParseLLMJSON, ThreeReadings) {
  struct Case {
    const char* name;
    std::string reply;
    FieldValues want;
  };
  const Case cases[] = {
      {"numbers as written", R"({"联系电话": 13800138000, "a": 1.50, "b": -0.5e3})",
       {{"联系电话", "13800138000"}, {"a", "1.50"}, {"b", "-0.5e3"}}},
      {"prose after the object is ignored", "{\"标题\":\"通知\"}\n以上为结果。",
       {{"标题", "通知"}}},
      {"fenced", "```json\n{\"标题\": \"通知\", \"其他\": \"保留\"}\n```",
       {{"标题", "通知"}, {"其他", "保留"}}},
      {"prose before: numbers as doubles",
       R"(结果如下：{"联系电话": 13800138000, "n": 123456, "x": 0.00001, "y": 2.50})",
       {{"联系电话", "1.3800138e+10"}, {"n", "123456"}, {"x", "1e-05"}, {"y", "2.5"}}},
      {"raw line feeds and tabs in strings", "{\"正文\": \"第一段\n\t第二段\",\n\"标题\":\"通知\"}",
       {{"正文", "第一段\n\t第二段"}, {"标题", "通知"}}},
      {"other kinds of values",
       R"({"t": true, "f": false, "z": null, "o": {"k": [1, "二"]}, "s": " 值 "})",
       {{"t", "true"}, {"f", "false"}, {"z", ""}, {"o", R"({"k":[1,"二"]})"}, {"s", "值"}}},
      {"a later duplicate key wins", R"({"a": 1, "a": "二"})", {{"a", "二"}}},
      {"pattern fallback", "字段 {\"标题\": \"通知\", 文号: 1, \"附件\": \"说明\\\"一\\\"\\n二\"}",
       {{"标题", "通知"}, {"附件", "说明\"一\"\n二"}}},
  };
  for (const Case& c : cases) {
    FieldValues got;
    Error err = parseLLMJSON(c.reply, got);
    EXPECT_FALSE(err) << c.name << ": " << err.message();
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(ParseLLMJSON, Failures) {
  FieldValues got;
  Error err = parseLLMJSON("  抱歉，我无法完成。\n", got);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "LLM 返回中未找到 JSON 对象: 抱歉，我无法完成。");

  err = parseLLMJSON("} 反了 {", got);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "LLM 返回中未找到 JSON 对象: } 反了 {");

  const std::string longProse(300, 'p');
  err = parseLLMJSON(longProse, got);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "LLM 返回中未找到 JSON 对象: " + std::string(200, 'p') + "...");

  err = parseLLMJSON("看看 {这不是 JSON} 吧", got);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.message().starts_with("JSON 解析失败: ")) << err.message();
  EXPECT_TRUE(err.message().ends_with(" | {这不是 JSON}")) << err.message();
  EXPECT_TRUE(got.empty());
}

TEST(ParseLLMJSON, NestingIsBoundedOnEveryReading) {
  // Printing a nested member recurses: a reply of 100 000 nested arrays would overflow the
  // stack. 256 levels, the object itself included, still read.
  auto arrays = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  struct Case {
    const char* name;
    std::string reply;
    FieldValues want;       // when wantErr is empty
    std::string wantErr;    // a prefix
  };
  const Case cases[] = {
      {"at the limit", "{\"o\": " + arrays(255) + "}", {{"o", arrays(255)}}, ""},
      {"one level more", "{\"o\": " + arrays(256) + "}", {},
       "JSON 解析失败: JSON 嵌套超过 256 层 | {\"o\": [[["},
      {"100 000 levels", "{\"o\": " + arrays(100000) + "}", {},
       "JSON 解析失败: JSON 嵌套超过 256 层 | "},
      {"100 000 levels after prose, a pair beside them",
       "结果：{\"标题\": \"通知\", \"o\": " + arrays(100000) + "}", {{"标题", "通知"}}, ""},
  };
  for (const Case& c : cases) {
    FieldValues got;
    Error err = parseLLMJSON(c.reply, got);
    if (c.wantErr.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.message();
      EXPECT_EQ(got, c.want) << c.name;
    } else {
      ASSERT_TRUE(err) << c.name;
      EXPECT_TRUE(err.message().starts_with(c.wantErr)) << c.name << ": " << err.message().substr(0, 200);
    }
  }
}

TEST(RegexpExtractFields, UndoesEscapesInOrder) {
  bool found = false;
  FieldValues got = regexpExtractFields(
      R"({"a": "x\\y", "b": "1\t2\/3", "c": {"a": "深层"}, "n": 5, "e": ""})", found);
  EXPECT_TRUE(found);
  EXPECT_EQ(got, (FieldValues{{"a", "深层"}, {"b", "1\t2\\/3"}, {"e", ""}}));

  got = regexpExtractFields(R"("k" : "a\\nb")", found);
  // The double backslash goes first, so the line feed escape it leaves is undone too.
  EXPECT_EQ(got, (FieldValues{{"k", "a\nb"}}));

  regexpExtractFields("{\"n\": 1}", found);
  EXPECT_FALSE(found);
}

TEST(SanitizeForJSON, EscapesControlsInStringsAndDropsThemOutside) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\n\t\"a\":\r\n\"x\ny\tz\r\"}", "{\"a\":\"x\\ny\\tz\\r\"}"},
      {std::string("{\"a\":\"\x01q\x7f\"}\x02\x7f", 13), "{\"a\":\"q\"}\x7f"},
      {"{\"a\":\"say \\\"hi\n\\\"\"}", "{\"a\":\"say \\\"hi\\n\\\"\"}"},
      {"{\"a\":\"\xff\xfe值\"}", "{\"a\":\"值\"}"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitizeForJSON(in), want) << in;
}

TEST(FormatShortestDouble, ExponentFromAMillionAndBelowATenThousandth) {
  const std::pair<double, const char*> cases[] = {
      {0, "0"},         {1.5, "1.5"},         {-2, "-2"},          {123456, "123456"},
      {999999, "999999"}, {1e6, "1e+06"},     {13800138000.0, "1.3800138e+10"},
      {0.0001, "0.0001"}, {0.00001, "1e-05"}, {-1234567.5, "-1.2345675e+06"},
      {1e21, "1e+21"},  {0.1, "0.1"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(formatShortestDouble(v), want) << v;
}

TEST(SanitizeFieldValue, CleansBothEndsAndReplacementCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xEF\xBB\xBF\u200B 标题\u00A0\u2060", "标题"},
      {std::string("\x01\x02值\x1F", 5), "值"},
      {"a\xEF\xBF\xBD" "b\xFF" "c", "abc"},
      {"\t第一段\n\t第二段\r\n", "第一段\n\t第二段"},
      {"\u3000内\u200B容\u3000", "内\u200B容"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitizeFieldValue(in), want) << in;
}

}  // namespace
}  // namespace kestrin
