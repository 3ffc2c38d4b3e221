#include "tests/support/llm_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "backend/base/fsutil.h"
#include "backend/llm/llm_client.h"
#include "tests/support/raw_server.h"
#include "tests/support/testutil.h"

namespace kestrin::test {

std::string chatReply(const std::string& content) {
  nlohmann::json j = {{"id", "chatcmpl-1"},
                      {"object", "chat.completion"},
                      {"choices", {{{"index", 0},
                                    {"message", {{"role", "assistant"}, {"content", content}}},
                                    {"finish_reason", "stop"}}}}};
  return j.dump();
}

LLMServer::LLMServer(std::vector<ServedReply> script)
    : LLMServer([script, next = std::make_shared<size_t>(0)](const ReceivedRequest&) {
        size_t i = std::min(*next, script.size() - 1);
        ++*next;
        return script.at(i);
      }) {}

LLMServer::LLMServer(Handler handler, bool selfSignedTLS)
    : handler_(std::move(handler)), tls_(selfSignedTLS) {
  if (tls_) {
    if (Error err = makeTempDir("kestrin-test-cert-", certDir_))
      throw std::runtime_error(err.message());
    ProcessResult r = runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                  "-keyout", certDir_ + "/key.pem", "-out",
                                  certDir_ + "/cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1",
                                  "-addext", "subjectAltName=IP:127.0.0.1"});
    if (r.exitCode != 0) throw std::runtime_error("openssl: " + r.err);
    server_ = std::make_unique<httplib::SSLServer>((certDir_ + "/cert.pem").c_str(),
                                                   (certDir_ + "/key.pem").c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  server_->set_keep_alive_timeout(1);
  // A catch-all route rather than a pre-routing handler: only routes see the request body.
  // The target may be absolute ("http://host/path") when the server plays a proxy.
  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    ReceivedRequest r{req.method, req.target, req.get_header_value("Authorization"),
                      req.get_header_value("Content-Type"), req.body, req.remote_port};
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(r);
    }
    ServedReply reply = handler_(r);
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    res.set_content(reply.body, reply.contentType);
    // An idle kept-alive connection holds the server's shutdown for a second.
    if (!keepAlive) res.set_header("Connection", "close");
  };
  server_->Post(".*", serve);
  server_->Get(".*", serve);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("LLMServer: bind failed");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LLMServer::~LLMServer() {
  server_->stop();
  thread_.join();
  if (!certDir_.empty()) removeAll(certDir_);
}

std::string LLMServer::origin() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<ReceivedRequest> LLMServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

ShortAttemptLimit::ShortAttemptLimit(std::chrono::milliseconds d)
    : old(setLLMAttemptTimeout(d)) {}
ShortAttemptLimit::~ShortAttemptLimit() { setLLMAttemptTimeout(old); }

SilentServer::SilentServer() { fd_ = listenOnLoopback(port_); }

SilentServer::~SilentServer() { ::close(fd_); }

std::string SilentServer::baseURL() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/v1";
}

}  // namespace kestrin::test
