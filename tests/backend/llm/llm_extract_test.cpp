// Field extraction end to end: prompts out to a local model service, its reply read back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backend/llm/llm_extract.h"
#include "tests/support/llm_home.h"
#include "tests/support/llm_server.h"

namespace kestrin {
namespace {

using test::chatReply;
using test::LLMServer;
using test::LogCapture;
using test::ReceivedRequest;
using test::ServedReply;

const std::vector<std::string> kFields = {"标题", "主送机关", "正文", "联系电话"};
const std::string kDocument =
    "关于开展安全检查的通知\n各部门：\n一、检查范围：全体部门。\n二、工作要求：各部门要高度重视。\n";
const std::string kKey = "sk-extract-secret-42";

// Replies is a service whose reply content the test sets before each request.
struct Replies {
  std::string content;
  LLMServer server{[this](const ReceivedRequest&) { return ServedReply{200, chatReply(content)}; }};
  LLMRequest request() const { return {"m", server.baseURL(), kKey}; }
};

TEST(ExtractViaLLM, ReadsEveryKindOfReply) {
  test::LLMHome home;
  Replies svc;
  struct Case {
    const char* name;
    std::string reply;
    FieldValues want;
  };
  const Case cases[] = {
      {"line form, body restored from the source",
       "标题：关于开展安全检查的通知\n主送机关：各部门\n正文：一、检查范围：全体部门\n二、工作要求\n"
       "联系电话：",
       {{"标题", "关于开展安全检查的通知"},
        {"主送机关", "各部门"},
        {"正文", "一、检查范围：全体部门。\n二、工作要求：各部门要高度重视。"},
        {"联系电话", ""}}},
      {"fenced lines", "```markdown\n标题：通知\n主送机关：\u200B各部门\u3000\n```",
       {{"标题", "通知"}, {"主送机关", "各部门"}}},
      {"JSON with numbers as written", R"({"标题": "通知", "联系电话": 13800138000})",
       {{"标题", "通知"}, {"联系电话", "13800138000"}}},
      {"JSON after prose: numbers as doubles",
       "好的，结果：{\"标题\": \"通知\", \"联系电话\": 13800138000, \"备注\": null}",
       {{"标题", "通知"}, {"联系电话", "1.3800138e+10"}, {"备注", ""}}},
      {"JSON with raw line feeds in strings",
       "```json\n{\"标题\": \"关于\n\t通知\", \"正文\": \"二、工作要求\"}\n```",
       {{"标题", "关于\n\t通知"}, {"正文", "二、工作要求：各部门要高度重视。"}}},
      {"pattern fallback", "结果：{\"标题\": \"通知\", 联系电话: 010, \"主送机关\": \" 各部门 \"}",
       {{"标题", "通知"}, {"主送机关", "各部门"}}},
  };
  for (const Case& c : cases) {
    svc.content = c.reply;
    FieldValues got;
    Error err = extractViaLLM(svc.request(), "03.公告通知", kFields, kDocument, got);
    EXPECT_FALSE(err) << c.name << ": " << err.message();
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(ExtractViaLLM, ReplyWithoutFields) {
  test::LLMHome home;
  Replies svc;
  svc.content = "抱歉，文档中没有可抽取的内容。";
  FieldValues got;
  Error err = extractViaLLM(svc.request(), "02.函件", kFields, kDocument, got);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "LLM 返回中未找到 JSON 对象: 抱歉，文档中没有可抽取的内容。");
  EXPECT_TRUE(got.empty());
}

TEST(ExtractViaLLM, SendsThePromptsAndLogsEachStep) {
  test::LLMHome home;
  Replies svc;
  svc.content = "标题：通知\n正文：二、工作要求";
  LogCapture log;
  FieldValues got;
  ASSERT_FALSE(extractViaLLM(svc.request(), "02.函件", kFields, kDocument, got));

  ASSERT_EQ(svc.server.requests().size(), 1u);
  auto body = nlohmann::json::parse(svc.server.requests()[0].body);
  EXPECT_EQ(body["model"], "m");
  EXPECT_NE(body["messages"][0]["content"].get<std::string>().find("7. "), std::string::npos);
  std::string user = body["messages"][1]["content"];
  EXPECT_NE(user.find("字段清单：标题、主送机关、正文、联系电话\n"), std::string::npos) << user;
  EXPECT_TRUE(user.ends_with(kDocument + "\n")) << user;

  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[llm-debug] 抽取请求 | 模板=\"02.函件\" 字段数=4 文档长度=" +
                          std::to_string(kDocument.size()) + " 配置来源=对话框临时 model=m base=" +
                          svc.server.baseURL());
  EXPECT_TRUE(lines[1].starts_with("[llm-debug] 抽取响应 | 第1次 ")) << lines[1];
  EXPECT_EQ(lines[2], "[llm-debug] 抽取结果预览 | content前120字符=\"标题：通知\\n正文：二、工作要求\"");
  EXPECT_EQ(lines[3], "[llm-debug] 抽取完成(纯文本) | 解析字段数=2 字段=[标题 正文]");
}

TEST(ExtractViaLLM, LogsOfTheJSONReadings) {
  test::LLMHome home;
  Replies svc;
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> wantAfterPreview;
  };
  const Case cases[] = {
      {"pattern fallback", "见 {\"标题\": \"通知\", x}",
       {"[llm-debug] 抽取纯文本解析失败 | 未从纯文本中提取到字段",
        "[llm-debug] 抽取解析 | 已用正则兜底提取 1 个字段",
        "[llm-debug] 抽取完成(JSON) | 解析字段数=1 字段=[标题]"}},
      {"replacement character in an unreadable reply",
       std::string(30, 'a') + "\xEF\xBF\xBD" + std::string(80, 'b'),
       {"[llm-debug] 抽取纯文本解析失败 | 未从纯文本中提取到字段",
        "[llm-debug] 抽取JSON解析失败 | LLM 返回中未找到 JSON 对象: " + std::string(30, 'a') +
            "\xEF\xBF\xBD" + std::string(80, 'b'),
        "[llm-debug] 抽取解析诊断 | 非法字节位置=30 附近=\"" + std::string(20, 'a') +
            "\xEF\xBF\xBD" + std::string(37, 'b') + "...\""}},
  };
  for (const Case& c : cases) {
    svc.content = c.reply;
    LogCapture log;
    FieldValues got;
    extractViaLLM(svc.request(), "02.函件", kFields, kDocument, got);
    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 3 + c.wantAfterPreview.size()) << c.name;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), c.wantAfterPreview)
        << c.name;
  }
}

TEST(ExtractViaLLM, PreviewIsCutAt120CharactersAndMasksTheKey) {
  test::LLMHome home;
  Replies svc;
  std::string reply;
  for (int i = 0; i < 30; ++i) reply += "字";
  reply += "Bearer " + kKey;
  for (int i = 0; i < 200; ++i) reply += "文";
  svc.content = reply;
  LogCapture log;
  FieldValues got;
  Error err = extractViaLLM(svc.request(), "02.函件", kFields, kDocument, got);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().find(kKey), std::string::npos) << err.message();
  std::string want = "[llm-debug] 抽取结果预览 | content前120字符=\"";
  for (int i = 0; i < 30; ++i) want += "字";
  want += "Bearer ***";
  for (int i = 0; i < 80; ++i) want += "文";
  bool seen = false;
  for (const std::string& l : log.lines()) {
    EXPECT_EQ(l.find(kKey.substr(0, 10)), std::string::npos) << l;
    if (l.starts_with("[llm-debug] 抽取结果预览")) {
      seen = true;
      EXPECT_EQ(l, want + "...\"");
    }
  }
  EXPECT_TRUE(seen);
}

TEST(ExtractViaLLM, MissingSettingsStopBeforeAnyRequest) {
  test::LLMHome home;
  Replies svc;
  FieldValues got;
  // A server on this machine may go without a key (the test's own is one), not without a model.
  Error err = extractViaLLM({" ", svc.server.baseURL(), " "}, "02.函件", kFields, kDocument, got);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            "缺少 LLM 配置：请在「LLM 设置」中填写模型/地址/密钥，或联系管理员开启系统配置");
  EXPECT_TRUE(svc.server.requests().empty());
}

}  // namespace
}  // namespace kestrin
