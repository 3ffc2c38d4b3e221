// The chat client against services, proxies and networks that misbehave: every case ends in a
// clear Chinese message, within bounds, without the key, and without sending the document
// where it does not belong.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "backend/llm/llm_client.h"
#include "backend/llm/transport_text.h"
#include "tests/support/llm_server.h"
#include "tests/support/raw_server.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::chatReply;
using test::LLMServer;
using test::LogCapture;
using test::RawServer;
using test::ReceivedRequest;
using test::ScopedEnv;
using test::ServedReply;
using test::TunnelProxy;

const std::string kKey = "sk-test/4f9+Q2x7Lm0pZ8rT";

LLMSettings settingsFor(const std::string& baseURL) { return {"test-model", baseURL, kKey}; }

TEST(LLMChat, RepliesAboveTheCapAreStoppedAndNotRetried) {
  test::DirectConnection direct;
  // A text type is gzipped by the server (a few kilobytes on the wire that inflate to 17 MB);
  // a binary type comes as it is.
  const std::string big = std::string(maxReplyBytes + (1 << 20), ' ') + chatReply("x");
  for (const char* type : {"application/json", "application/octet-stream"}) {
    LLMServer server({{200, big, {}, type}});
    std::string content;
    Error err = llmChat("抽取", settingsFor(server.baseURL()), "s", "u", content);
    ASSERT_TRUE(err) << type;
    EXPECT_EQ(err.message(), "LLM 响应过大（超过 16 MB），已停止接收：请检查服务地址是否指向模型服务")
        << type;
    EXPECT_EQ(server.requests().size(), 1u) << type;
  }
}

TEST(LLMChat, RedirectsStayWithTheService) {
  test::DirectConnection direct;
  LLMServer elsewhere({{200, chatReply("别处")}});
  struct Case {
    const char* name;
    std::string location;  // where the service's first answer points
    std::string wantErr;   // "" for success
    size_t wantServed;     // requests the service saw
  };
  const Case cases[] = {
      {"same origin, another path", "/v2/chat/completions", "", 2},
      {"another port of the same host", elsewhere.baseURL() + "/chat/completions",
       "LLM 返回错误(307): 服务要求把请求转到另一个地址（" + elsewhere.origin() +
           "），为保护文档内容未跟随；请检查服务地址",
       1},
      {"another host, with a password", "http://user:pw@127.0.0.2:9/v1",
       "LLM 返回错误(307): 服务要求把请求转到另一个地址（http://127.0.0.2:9），"
       "为保护文档内容未跟随；请检查服务地址",
       1},
  };
  for (const Case& c : cases) {
    LLMServer server([&](const ReceivedRequest& r) {
      if (r.target == "/v1/chat/completions")
        return ServedReply{307, "moved", {{"Location", c.location}}};
      return ServedReply{200, chatReply("同源")};
    });
    std::string content;
    Error err = llmChat("抽取", settingsFor(server.baseURL()), "s", "正文", content);
    if (c.wantErr.empty()) {
      ASSERT_FALSE(err) << c.name << ": " << err.message();
      EXPECT_EQ(content, "同源") << c.name;
      // A 307 repeats the POST, document and all, within the service.
      ASSERT_EQ(server.requests().size(), 2u) << c.name;
      EXPECT_EQ(server.requests()[1].body, server.requests()[0].body) << c.name;
    } else {
      ASSERT_TRUE(err) << c.name;
      EXPECT_EQ(err.message(), c.wantErr) << c.name;
    }
    EXPECT_EQ(server.requests().size(), c.wantServed) << c.name;
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

// A scenario is what one case of TransportFailures sets up: the address to ask, what has to
// live while the request runs, and the proxy to go through.
struct Scenario {
  std::string baseURL;
  std::shared_ptr<void> keep;
  std::string httpsProxy;
};

// headersThenSilence answers with the headers of a 200 and the start of a body, then waits.
Scenario headersThenSilence() {
  auto server = std::make_shared<RawServer>([](int fd) {
    test::readHead(fd);
    test::writeAll(fd,
                   "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                   "Content-Length: 1000\r\n\r\n{\"choices\":");
    char c;
    while (::read(fd, &c, 1) > 0) {
    }
  });
  return {server->origin() + "/v1", server, ""};
}

// behindTunnel puts a self-signed HTTPS service behind a proxy that answers CONNECT with
// status.
Scenario behindTunnel(int status) {
  auto tls = std::make_shared<LLMServer>(
      [](const ReceivedRequest&) { return ServedReply{200, chatReply("x")}; },
      /*selfSignedTLS=*/true);
  auto proxy = std::make_shared<TunnelProxy>(status);
  auto both = std::make_shared<std::pair<std::shared_ptr<LLMServer>, std::shared_ptr<TunnelProxy>>>(
      tls, proxy);
  return {tls->baseURL(), both, proxy->origin()};
}

Scenario nothingListening() {
  // A port that was just free: connecting to it is refused at once.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return {"http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/v1", nullptr, ""};
}

TEST(LLMChat, TransportFailuresAreToldInChineseAndKeptInTheLog) {
  test::DirectConnection direct;
  test::ShortAttemptLimit limit(std::chrono::milliseconds(500));
  struct Case {
    const char* name;
    std::function<Scenario()> setup;
    std::string want;
    int wantAttempts;
  };
  const Case cases[] = {
      {"connection refused", nothingListening,
       "调用 LLM 失败（已重试）: 无法连接到模型服务：请检查服务地址和端口是否正确、服务是否在运行，"
       "以及网络和代理设置",
       2},
      // The headers came, the body did not: a time-out, not an unreadable reply.
      {"time-out after the headers", headersThenSilence,
       "调用 LLM 失败（已重试）: 模型服务在 0.5 秒内没有完成应答（超时）：请检查网络后重试；"
       "文档很长时服务处理也会更久",
       2},
      // The proxy's "200 Connection established" is not the service's answer; the certificate
      // behind it is refused, once.
      {"certificate refused behind a tunnel", [] { return behindTunnel(200); },
       "调用 LLM 失败: 模型服务的安全证书未通过验证：请确认服务地址正确；若该服务使用自签名或内部"
       "证书，请让管理员把它加入系统信任的证书",
       1},
      {"proxy refuses the tunnel", [] { return behindTunnel(501); },
       "调用 LLM 失败（已重试）: 代理服务器拒绝转接到模型服务的连接（代理返回 501）：请检查代理设置"
       "（https_proxy 等环境变量），或让该地址不经代理（no_proxy）",
       2},
  };
  for (const Case& c : cases) {
    Scenario s = c.setup();
    ScopedEnv proxy("https_proxy", s.httpsProxy.empty() ? std::nullopt
                                                        : std::optional<std::string>(s.httpsProxy));
    LogCapture log;
    std::string content;
    Error err = llmChat("抽取", settingsFor(s.baseURL), "s", "u", content);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.message(), c.want) << c.name;
    int attempts = 0;
    for (const std::string& l : log.lines()) {
      if (l.rfind("[llm-debug] 抽取失败 | 第", 0) != 0) continue;
      ++attempts;
      // libcurl's own words stay in the log for whoever diagnoses the failure.
      size_t at = l.find(" 错误=");
      ASSERT_NE(at, std::string::npos) << c.name << ": " << l;
      EXPECT_GT(l.size(), at + 8) << c.name << ": " << l;
    }
    EXPECT_EQ(attempts, c.wantAttempts) << c.name;
  }
}

TEST(TransportMessage, NamesTheCauseAndWhatToDo) {
  // The failures that need a network of their own (a name server, a broken TLS handshake)
  // are checked on the sentences themselves.
  using std::chrono::milliseconds;
  struct Case {
    int code;
    long connectCode;
    std::string want;
  };
  const Case cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, 0,
       "找不到模型服务的服务器“api.example.com”：请检查服务地址中的主机名是否拼写正确，以及网络是否连通"},
      {CURLE_COULDNT_RESOLVE_PROXY, 0, "找不到代理服务器：请检查代理设置（http_proxy、https_proxy 等环境变量）"},
      {CURLE_OPERATION_TIMEDOUT, 0,
       "模型服务在 60 秒内没有完成应答（超时）：请检查网络后重试；文档很长时服务处理也会更久"},
      {CURLE_SSL_CONNECT_ERROR, 0,
       "与模型服务建立加密连接失败：请检查服务地址应为 http 还是 https，以及网络和代理设置"},
      {CURLE_RECV_ERROR, 0, "与模型服务的连接意外中断：请检查网络后重试"},
      // A refused tunnel is the proxy's doing, whatever code libcurl gives it.
      {CURLE_RECV_ERROR, 407,
       "代理服务器拒绝转接到模型服务的连接（代理返回 407）：请检查代理设置（https_proxy 等环境变量），"
       "或让该地址不经代理（no_proxy）"},
      {CURLE_BAD_FUNCTION_ARGUMENT, 0, "网络请求失败（错误码 43）：请检查服务地址、网络和代理设置"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(transportMessage(c.code, c.connectCode, milliseconds(60000), "api.example.com"), c.want)
        << c.code;
  EXPECT_TRUE(isCertificateFailure(CURLE_PEER_FAILED_VERIFICATION));
  EXPECT_FALSE(isCertificateFailure(CURLE_SSL_CONNECT_ERROR));
}

// echoWith answers 401 with text made from the Authorization header it received.
LLMServer::Handler echoWith(std::function<std::string(const std::string& key)> form) {
  return [form](const ReceivedRequest& r) {
    std::string key = r.authorization.substr(std::string("Bearer ").size());
    return ServedReply{401, "{\"error\":\"invalid key: " + form(key) + "\"}"};
  };
}

std::string percentEncoded(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", c);
    out += std::isalnum(c) ? std::string(1, char(c)) : std::string(buf);
  }
  return out;
}

TEST(LLMChat, EchoedKeyIsMaskedInEveryForm) {
  test::DirectConnection direct;
  struct Case {
    const char* name;
    LLMServer::Handler handler;
  };
  const Case cases[] = {
      {"JSON with \\/", echoWith([](const std::string& k) {
         std::string out;
         for (char c : k) out += c == '/' ? std::string("\\/") : std::string(1, c);
         return out;
       })},
      {"JSON with \\u escapes", echoWith([](const std::string& k) {
         std::string out;
         for (unsigned char c : k) {
           char buf[8];
           std::snprintf(buf, sizeof buf, "\\u%04x", c);
           out += buf;
         }
         return out;
       })},
      {"percent-encoded", echoWith(percentEncoded)},
      {"cut short", echoWith([](const std::string& k) { return k.substr(0, 12) + "…"; })},
      {"bearer header of its own",
       [](const ReceivedRequest&) {
         return ServedReply{401, "upstream rejected Authorization: Bearer up-9Xq2LkT7wZ"};
       }},
  };
  for (const Case& c : cases) {
    LLMServer server(c.handler);
    LogCapture log;
    std::string content;
    Error err = llmChat("抽取", settingsFor(server.baseURL()), "s", "u", content);
    ASSERT_TRUE(err) << c.name;
    const std::string& m = err.message();
    EXPECT_TRUE(m.starts_with("LLM 返回错误(401): ")) << c.name << ": " << m;
    EXPECT_NE(m.find("***"), std::string::npos) << c.name << ": " << m;
    for (const std::string& piece : {kKey.substr(0, 8), kKey.substr(8, 8), kKey.substr(16),
                                     std::string("4f9"), std::string("up-9Xq2LkT7wZ")})
      EXPECT_EQ(m.find(piece), std::string::npos) << c.name << ": " << piece << " in " << m;
    for (const std::string& l : log.lines())
      EXPECT_EQ(l.find(kKey.substr(0, 8)), std::string::npos) << c.name << ": " << l;
  }
}

TEST(MaskSecret, FormsOfTheKeyAndWhatStays) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"as it is", "key=" + kKey + ";", "key=***;"},
      {"JSON-escaped slash", "\"sk-test\\/4f9+Q2x7Lm0pZ8rT\"", "\"***\""},
      {"percent-encoded, lower-case hex", "k=sk-test%2f4f9%2bQ2x7Lm0pZ8rT&x=1", "k=***&x=1"},
      {"the first 9 bytes", "echo: sk-test/4…", "echo: ***…"},
      {"the last 9 bytes", "…Lm0pZ8rT!", "…***!"},
      {"7 bytes are not the key", "sk-test", "sk-test"},
      {"unrelated text stays", "正文 {\"a\":\"b\\n\"} 100%", "正文 {\"a\":\"b\\n\"} 100%"},
  };
  for (const Case& c : cases) EXPECT_EQ(maskSecret(c.text, kKey), c.want) << c.name;
  // A short key counts only whole.
  EXPECT_EQ(maskSecret("k=abc abcd", "abcd"), "k=abc ***");
  EXPECT_EQ(maskSecret("anything", ""), "anything");
}

TEST(MaskBearerTokens, EveryTokenAfterTheWord) {
  const std::pair<const char*, const char*> cases[] = {
      {"Authorization: Bearer abc.def-123", "Authorization: Bearer ***"},
      {"authorization: bearer abc\\/def==, next", "authorization: bearer ***, next"},
      {"?auth=Bearer%20tok123&x=1", "?auth=Bearer%20***&x=1"},
      {"Bearer", "Bearer"},
      {"Bearers of news", "Bearers of news"},
      {"Bearer ***", "Bearer ***"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(maskBearerTokens(in), want) << in;
}

}  // namespace
}  // namespace kestrin
