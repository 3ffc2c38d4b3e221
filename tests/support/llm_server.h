// llm_server.h — a chat-completions service on 127.0.0.1 for the tests: real HTTP (or HTTPS
// with a self-signed certificate), scripted replies, every request recorded.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testutil.h"

namespace httplib {
class Server;
}

namespace kestrin::test {

// ReceivedRequest is what the service saw of one request.
struct ReceivedRequest {
  std::string method, target, authorization, contentType, body;
  int remotePort = 0;  // the client's port: equal ports mean a reused connection
};

// ServedReply is one scripted answer. A body of a text type is compressed by the server when
// the client accepts that; other types go as they are.
struct ServedReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string contentType = "application/json";
};

// chatReply returns a chat-completions reply whose first choice has this content.
std::string chatReply(const std::string& content);

// LLMServer answers every request, whatever its method and path, with the next reply of its
// script (the last one repeats) or with what a handler returns.
class LLMServer {
 public:
  using Handler = std::function<ServedReply(const ReceivedRequest&)>;
  explicit LLMServer(std::vector<ServedReply> script);
  explicit LLMServer(Handler handler, bool selfSignedTLS = false);
  ~LLMServer();
  LLMServer(const LLMServer&) = delete;
  LLMServer& operator=(const LLMServer&) = delete;

  // origin is "http://127.0.0.1:PORT" (https for the TLS server); baseURL adds "/v1".
  std::string origin() const;
  std::string baseURL() const { return origin() + "/v1"; }
  std::vector<ReceivedRequest> requests() const;

  // keepAlive lets clients keep their connections open between requests (off by default,
  // since an idle connection delays the server's shutdown).
  std::atomic<bool> keepAlive{false};

 private:
  Handler handler_;
  bool tls_;
  std::string certDir_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<ReceivedRequest> requests_;
};

// DirectConnection is an environment without proxy settings, so that 127.0.0.1 is reached
// directly whatever the machine running the tests has configured.
struct DirectConnection {
  ScopedEnv e1{"http_proxy", std::nullopt}, e2{"https_proxy", std::nullopt},
      e3{"HTTPS_PROXY", std::nullopt}, e4{"all_proxy", std::nullopt},
      e5{"ALL_PROXY", std::nullopt}, e6{"no_proxy", std::nullopt}, e7{"NO_PROXY", std::nullopt};
};

// ShortAttemptLimit lowers the client's per-attempt time limit while it lives.
struct ShortAttemptLimit {
  std::chrono::milliseconds old;
  explicit ShortAttemptLimit(std::chrono::milliseconds d);
  ~ShortAttemptLimit();
};

// SilentServer accepts connections (the kernel does, into the backlog) and never answers.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  std::string baseURL() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace kestrin::test
