// Document-type detection against a local model service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backend/llm/llm_classify.h"
#include "tests/support/llm_home.h"
#include "tests/support/llm_server.h"

namespace kestrin {
namespace {

using test::chatReply;
using test::LLMServer;
using test::LogCapture;
using test::ReceivedRequest;
using test::ServedReply;

// Each case sets the reply the server returns, then checks the chosen type and the last two log
// lines; the second case shows that table order wins over reply order, since 报告请示 comes before 函件
// in the prompt's list even though the reply names 函件 first.
TEST(DetectDocumentType, FirstTypeOfTheTableThatTheReplyNames) {
  test::LLMHome home;
  std::string reply;
  // The handler captures reply by reference, so one server serves every case and the loop only
  // reassigns reply before each call.
  LLMServer server([&](const ReceivedRequest&) { return ServedReply{200, chatReply(reply)}; });
  struct Case {
    const char* reply;
    const char* want;
    const char* rawLogged;
    const char* doneLogged;
  };
  // A bare 通知 matches no entry because only 公告通知 is listed, so it falls back with the (未匹配) mark,
  // while a reply naming 未知 counts as a match and carries no mark; the raw line keeps the reply
  // quoted, with inner newlines escaped and outer whitespace trimmed.
  const Case cases[] = {
      {"这是一份函件。", "函件", "\"这是一份函件。\"", "类型=函件"},
      {"函件\n报告请示", "报告请示", "\"函件\\n报告请示\"", "类型=报告请示"},
      {" 会议纪要\n", "会议纪要", "\"会议纪要\"", "类型=会议纪要"},
      {"通知", "未知", "\"通知\"", "类型=未知(未匹配)"},
      {"未知。", "未知", "\"未知。\"", "类型=未知"},
      {"", "未知", "\"\"", "类型=未知(未匹配)"},
  };
  for (const Case& c : cases) {
    reply = c.reply;
    // A fresh capture per case, so the count of four lines covers only this call.
    LogCapture log;
    std::string type;
    Error err = detectDocumentType({"m", server.baseURL(), "sk-classify"}, "文档", type);
    ASSERT_FALSE(err) << c.reply << ": " << err.message();
    EXPECT_EQ(type, c.want) << c.reply;
    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 4u) << c.reply;
    EXPECT_EQ(lines[2], std::string("[llm-debug] 识别结果原始返回=") + c.rawLogged) << c.reply;
    EXPECT_EQ(lines[3], std::string("[llm-debug] 识别完成 | ") + c.doneLogged) << c.reply;
  }
}

TEST(DetectDocumentType, SendsTheClassificationPrompts) {
  test::LLMHome home;
  LLMServer server({{200, chatReply("公告通知")}});
  const std::string text = "关于放假的通知\n各单位：……";
  LogCapture log;
  std::string type;
  // The base already ends in the endpoint path and a slash; the target and the logged base checked
  // below show both are trimmed rather than the path being appended twice.
  ASSERT_FALSE(detectDocumentType({"分类模型", server.baseURL() + "/chat/completions/",
                                   "sk-classify"},
                                  text, type));
  EXPECT_EQ(type, "公告通知");

  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/v1/chat/completions");
  auto body = nlohmann::json::parse(server.requests()[0].body);
  EXPECT_EQ(body["model"], "分类模型");
  EXPECT_EQ(body["messages"][0]["content"],
            "你是公文分类助手。判断给定文档属于哪种公文类型，严格只回复一个词，不要解释。");
  EXPECT_EQ(body["messages"][1]["content"],
            "可选类型仅限：报告请示、函件、公告通知、会议纪要、未知。\n"
            "请判断下面这份文档的类型，只输出上述词之一：\n\n" + text);
  EXPECT_EQ(log.lines().at(0), "[llm-debug] 识别请求 | 文档长度=" +
                                   std::to_string(text.size()) +
                                   " 配置来源=对话框临时 model=分类模型 base=" + server.baseURL());
}

TEST(DetectDocumentType, ErrorsPassUnchanged) {
  test::LLMHome home;
  LLMServer server({{401, "{\"error\":\"invalid key\"}"}});
  std::string type;
  Error err = detectDocumentType({"m", server.baseURL(), "sk-classify"}, "文档", type);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "LLM 返回错误(401): {\"error\":\"invalid key\"}");

  // An empty model fails before any request is sent, which is why the server still counts a single
  // request below.
  err = detectDocumentType({"", server.baseURL(), "sk-classify"}, "文档", type);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            "缺少 LLM 配置：请在「LLM 设置」中填写模型/地址/密钥，或联系管理员开启系统配置");
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace kestrin
