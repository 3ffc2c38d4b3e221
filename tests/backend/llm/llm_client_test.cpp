// The chat-completions client against a real HTTP(S) server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "backend/llm/llm_client.h"
#include "tests/support/llm_server.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::chatReply;
using test::LLMServer;
using test::LogCapture;
using test::ReceivedRequest;
using test::ScopedEnv;
using test::ServedReply;

// Its first 8 bytes, sk-test-, are what the masking test searches for, since a cut error body may
// hold only the start of the key.
const std::string kKey = "sk-test-0123456789abcdef";

using Direct = test::DirectConnection;
using ShortLimit = test::ShortAttemptLimit;

LLMSettings settingsFor(const std::string& baseURL) { return {"test-model", baseURL, kKey}; }

// rfind from position 0 can only match at the start, so this is a prefix test that never scans the
// rest of the string.
bool startsWith(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}

// Members come out in alphabetical key order (messages, model, temperature; content before role),
// the quote and newline are escaped, and each of the two invalid bytes in the user text becomes
// its own EF BF BD replacement sequence.
TEST(ChatRequestBody, MembersInOrderAndInvalidBytesReplaced) {
  std::string body;
  ASSERT_FALSE(buildChatRequestBody("m\"1", "系统\n", "正文\xB0\xA1尾", body));
  EXPECT_EQ(body,
            "{\"messages\":[{\"content\":\"系统\\n\",\"role\":\"system\"},"
            "{\"content\":\"正文\xEF\xBF\xBD\xEF\xBF\xBD尾\",\"role\":\"user\"}],"
            "\"model\":\"m\\\"1\",\"temperature\":0}");
}

// Trailing slashes are dropped and /chat/completions is added only when the base does not already
// end with it, so the third and fourth bases give the same URL as the first.
TEST(ChatEndpoint, AppendsThePathOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.example.com/v1", "https://api.example.com/v1/chat/completions"},
      {"https://api.example.com/v1/", "https://api.example.com/v1/chat/completions"},
      {"https://api.example.com/v1/chat/completions",
       "https://api.example.com/v1/chat/completions"},
      {"https://api.example.com/v1/chat/completions//",
       "https://api.example.com/v1/chat/completions"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/chat/completions"},
  };
  for (const auto& [base, want] : cases) EXPECT_EQ(chatEndpoint(base), want) << base;
}

// A trailing slash on the base still yields the single target /v1/chat/completions, and a success
// writes exactly one log line with the attempt number, the elapsed time in ms or µs, the status
// and the byte length of the raw reply.
TEST(LLMChat, SendsTheRequestAndReturnsTheContent) {
  Direct direct;
  LLMServer server({{200, chatReply("标题：关于开展检查的通知\n正文：一、范围")}});
  LogCapture log;
  std::string content;
  Error err = llmChat("抽取", settingsFor(server.baseURL() + "/"), "系统", "用户", content);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(content, "标题：关于开展检查的通知\n正文：一、范围");

  std::vector<ReceivedRequest> got = server.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].target, "/v1/chat/completions");
  EXPECT_EQ(got[0].authorization, "Bearer " + kKey);
  EXPECT_EQ(got[0].contentType, "application/json");
  std::string want;
  ASSERT_FALSE(buildChatRequestBody("test-model", "系统", "用户", want));
  EXPECT_EQ(got[0].body, want);

  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string prefix = "[llm-debug] 抽取响应 | 第1次 耗时=";
  ASSERT_TRUE(startsWith(lines[0], prefix)) << lines[0];
  std::string rest = lines[0].substr(prefix.size());
  EXPECT_TRUE(rest.find("ms HTTP=200 响应长度=") != std::string::npos ||
              rest.find("µs HTTP=200 响应长度=") != std::string::npos)
      << lines[0];
  // chatReply(content) rebuilds the body the server sent, so its size is the length the log must
  // report.
  EXPECT_TRUE(rest.ends_with("响应长度=" + std::to_string(chatReply(content).size())))
      << lines[0];
}

// At most two requests are made: 5xx answers are tried once more and the second answer decides the
// result, while 4xx, a 204 or an unreadable 200 end at once; a 400-byte 401 body is cut to its
// first 300 bytes plus ...; missing or empty choices means no content, but choices of the wrong
// kind is a parse failure.
TEST(LLMChat, StatusesRetriesAndUnreadableReplies) {
  Direct direct;
  const std::string long401(400, 'x');
  const std::string notJSON = "<html>" + std::string(300, 'y') + "</html>";
  struct Case {
    const char* name;
    const char* label;
    std::vector<ServedReply> script;
    std::string wantErr;  // a prefix; empty means success
    size_t wantRequests;
    bool wantRetryLine;
  };
  const Case cases[] = {
      {"401 not retried, 300 bytes shown", "抽取", {{401, long401}},
       "LLM 返回错误(401): " + std::string(300, 'x') + "...", 1, false},
      {"429 not retried", "抽取", {{429, "slow down"}}, "LLM 返回错误(429): slow down", 1, false},
      {"503 then 200", "抽取", {{503, "busy"}, {200, chatReply("标题：通知")}}, "", 2, true},
      {"503 twice", "识别", {{503, "busy"}, {502, "gateway"}},
       "LLM 返回服务端错误(502): gateway", 2, true},
      {"500 then 404", "抽取", {{500, "oops"}, {404, "gone"}}, "LLM 返回错误(404): gone", 2, true},
      {"204 is an error", "抽取", {{204, ""}}, "LLM 返回错误(204): ", 1, false},
      {"200 not JSON, extraction", "抽取", {{200, notJSON}}, "解析 LLM 响应失败: ", 1, false},
      {"200 not JSON, classification", "识别", {{200, notJSON}}, "解析 LLM 响应失败: ", 1,
       false},
      {"choices empty", "抽取", {{200, R"({"choices":[]})"}}, "LLM 未返回内容", 1, false},
      {"choices missing", "识别", {{200, R"({"id":"x"})"}}, "LLM 未返回内容", 1, false},
      {"choices of the wrong kind", "识别", {{200, R"({"choices":{"a":1}})"}},
       "解析 LLM 响应失败: ", 1, false},
  };
  for (const Case& c : cases) {
    LLMServer server(c.script);
    LogCapture log;
    std::string content;
    Error err = llmChat(c.label, settingsFor(server.baseURL()), "s", "u", content);
    if (c.wantErr.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.message();
      EXPECT_EQ(content, "标题：通知") << c.name;
    } else {
      ASSERT_TRUE(err) << c.name;
      EXPECT_TRUE(startsWith(err.message(), c.wantErr)) << c.name << ": " << err.message();
    }
    EXPECT_EQ(server.requests().size(), c.wantRequests) << c.name;
    size_t retries = 0;
    for (const std::string& l : log.lines())
      if (l == std::string("[llm-debug] ") + c.label + "将重试（第2次）…") ++retries;
    EXPECT_EQ(retries, c.wantRetryLine ? 1u : 0u) << c.name;
  }
}

// Only the 抽取 label appends " | " with the first 200 bytes of the body and ..., so the 识别 message
// must be a prefix of the 抽取 one.
TEST(LLMChat, UnreadableReplyShowsTheBodyOnlyForExtraction) {
  Direct direct;
  const std::string notJSON = "<html>" + std::string(300, 'y') + "</html>";
  LLMServer server({{200, notJSON}});
  std::string content;
  Error extract = llmChat("抽取", settingsFor(server.baseURL()), "s", "u", content);
  Error classify = llmChat("识别", settingsFor(server.baseURL()), "s", "u", content);
  ASSERT_TRUE(extract && classify);
  const std::string tail = " | " + notJSON.substr(0, 200) + "...";
  EXPECT_TRUE(extract.message().ends_with(tail)) << extract.message();
  // Being longer than prefix plus tail shows that a parser reason sits between the two.
  EXPECT_GT(extract.message().size(), std::string("解析 LLM 响应失败: ").size() + tail.size());
  EXPECT_EQ(classify.message().find(" | "), std::string::npos) << classify.message();
  EXPECT_TRUE(startsWith(extract.message(), classify.message())) << classify.message();
}

TEST(LLMChat, NoAnswerIsTriedTwiceWithinTheLimit) {
  Direct direct;
  // With a 300 ms limit per attempt the silent server times out twice, and the message states that
  // limit as 0.3 seconds.
  ShortLimit limit(std::chrono::milliseconds(300));
  test::SilentServer server;
  LogCapture log;
  std::string content;
  Error err = llmChat("抽取", settingsFor(server.baseURL()), "s", "u", content);
  ASSERT_TRUE(err);
  // The user reads what happened in Chinese; libcurl's English stays in the log.
  EXPECT_EQ(err.message(), "调用 LLM 失败（已重试）: 模型服务在 0.3 秒内没有完成应答（超时）："
                           "请检查网络后重试；文档很长时服务处理也会更久");

  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(startsWith(lines[0], "[llm-debug] 抽取失败 | 第1次 耗时=")) << lines[0];
  EXPECT_EQ(lines[1], "[llm-debug] 抽取将重试（第2次）…");
  EXPECT_TRUE(startsWith(lines[2], "[llm-debug] 抽取失败 | 第2次 耗时=")) << lines[2];
  EXPECT_NE(lines[2].find(" 错误=Operation timed out"), std::string::npos) << lines[2];
}

TEST(LLMChat, MixedFailuresEndWithTheLastAttempt) {
  Direct direct;
  ShortLimit limit(std::chrono::milliseconds(300));
  struct Case {
    const char* name;
    bool firstSilent;
    const char* want;
  };
  const Case cases[] = {
      {"server error, then no answer", false, "调用 LLM 失败（已重试）: "},
      {"no answer, then server error", true, "LLM 返回服务端错误(503): busy"},
  };
  for (const Case& c : cases) {
    int n = 0;
    LLMServer server([&](const ReceivedRequest&) {
      // n counts requests: with firstSilent true the first request (n is 0) sleeps and the second
      // answers 503, so the error is the 503; with it false the 503 comes first and the silent
      // second attempt turns the result into a timeout.
      bool silent = (n++ == 0) == c.firstSilent;
      // 700 ms is more than twice the 300 ms limit, so a silent attempt always runs out of time.
      if (silent) std::this_thread::sleep_for(std::chrono::milliseconds(700));
      return ServedReply{503, "busy"};
    });
    std::string content;
    Error err = llmChat("识别", settingsFor(server.baseURL()), "s", "u", content);
    ASSERT_TRUE(err) << c.name;
    EXPECT_TRUE(startsWith(err.message(), c.want)) << c.name << ": " << err.message();
  }
}

TEST(LLMChat, RefusesASelfSignedCertificateWithoutRetry) {
  Direct direct;
  LLMServer server([](const ReceivedRequest&) { return ServedReply{200, chatReply("x")}; },
                   /*selfSignedTLS=*/true);
  LogCapture log;
  std::string content;
  Error err = llmChat("抽取", settingsFor(server.baseURL()), "s", "u", content);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "调用 LLM 失败: 模型服务的安全证书未通过验证：请确认服务地址正确；"
                           "若该服务使用自签名或内部证书，请让管理员把它加入系统信任的证书");
  // The TLS handshake fails before any HTTP request is read, so the server records none.
  EXPECT_TRUE(server.requests().empty());
  // One attempt: a refused certificate is refused again. The log keeps libcurl's reason.
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(startsWith(lines[0], "[llm-debug] 抽取失败 | 第1次 耗时=")) << lines[0];
  EXPECT_NE(lines[0].find("certificate"), std::string::npos) << lines[0];
}

TEST(LLMChat, APIKeyNeverReachesAMessageOrTheLog) {
  Direct direct;
  // The service echoes the whole request back, Authorization header first, so that the key
  // also stands where an error message cuts the body.
  auto echo = [](int status, size_t lead) {
    return [status, lead](const ReceivedRequest& r) {
      return ServedReply{status, std::string(lead, '.') + "Authorization: " + r.authorization +
                                     " body=" + r.body};
    };
  };
  struct Case {
    const char* name;
    LLMServer::Handler handler;
    const char* label;
  };
  // With 270 dots, "Authorization: Bearer " ends at byte 292, so the 24-byte key spans bytes 292
  // to 316 and straddles the 300-byte cut of error bodies; with 170 dots it spans 192 to 216
  // around the 200-byte cut of an unreadable 抽取 reply, so only the key's first bytes fall inside.
  const Case cases[] = {
      {"401", echo(401, 270), "抽取"},
      {"503 twice", echo(503, 270), "识别"},
      {"200 not JSON", echo(200, 170), "抽取"},
      {"200 JSON of the wrong kind",
       [](const ReceivedRequest& r) {
         // Here the key sits inside a JSON string where an array is expected, which takes the
         // parse-failure path.
         return ServedReply{200, R"({"choices":")" + r.authorization + R"("})"};
       },
       "抽取"},
  };
  for (const Case& c : cases) {
    LLMServer server(c.handler);
    LogCapture log;
    std::string content;
    Error err = llmChat(c.label, settingsFor(server.baseURL()), "s", "u", content);
    ASSERT_TRUE(err) << c.name;
    // The key must be replaced by *** in the message, and no log line may hold even its first 8
    // bytes.
    EXPECT_EQ(err.message().find(kKey), std::string::npos) << c.name << ": " << err.message();
    EXPECT_EQ(err.message().find(kKey.substr(0, 8)), std::string::npos)
        << c.name << ": " << err.message();
    EXPECT_NE(err.message().find("***"), std::string::npos) << c.name << ": " << err.message();
    for (const std::string& l : log.lines())
      EXPECT_EQ(l.find(kKey.substr(0, 8)), std::string::npos) << c.name << ": " << l;
  }
}

TEST(LLMChat, ReusesTheConnection) {
  Direct direct;
  LLMServer server({{200, chatReply("a")}});
  // The server keeps connections open, so an equal remote port on both requests shows that the
  // second call reused the first call's connection.
  server.keepAlive = true;
  std::string content;
  ASSERT_FALSE(llmChat("抽取", settingsFor(server.baseURL()), "s", "u", content));
  ASSERT_FALSE(llmChat("识别", settingsFor(server.baseURL()), "s", "u", content));
  std::vector<ReceivedRequest> got = server.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].remotePort, got[1].remotePort);
}

TEST(LLMChat, GoesThroughTheProxyOfTheEnvironment) {
  Direct direct;
  LLMServer proxy({{200, chatReply("经代理")}});
  // The host under .invalid is never resolved; the proxy named by http_proxy receives the request
  // with the full URL as its target.
  ScopedEnv env("http_proxy", proxy.origin());
  std::string content;
  Error err = llmChat("抽取", settingsFor("http://llm.invalid/v1"), "s", "u", content);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(content, "经代理");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://llm.invalid/v1/chat/completions");
}

TEST(LLMChat, RequestsThatCannotBeBuiltAreNotSent) {
  Direct direct;
  LLMServer server({{200, chatReply("x")}});
  struct Case {
    const char* name;
    LLMSettings settings;
  };
  // A base without a scheme, a non-HTTP scheme and a key holding CR LF all fail with 构造请求失败 before
  // any attempt, so nothing is logged and the server sees no request.
  const Case cases[] = {
      {"no scheme", {"m", "127.0.0.1:1/v1", kKey}},
      {"file scheme", {"m", "file:///etc", kKey}},
      {"key with a line break", {"m", server.baseURL(), "sk-1\r\nX-Other: 1"}},
  };
  for (const Case& c : cases) {
    LogCapture log;
    std::string content;
    Error err = llmChat("抽取", c.settings, "s", "u", content);
    ASSERT_TRUE(err) << c.name;
    EXPECT_TRUE(startsWith(err.message(), "构造请求失败: ")) << c.name << ": " << err.message();
    EXPECT_TRUE(log.lines().empty()) << c.name;
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace kestrin
