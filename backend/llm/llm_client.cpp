#include "backend/llm/llm_client.h"

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>

#include "backend/base/json_bounded.h"
#include "backend/base/log.h"
#include "backend/base/textutil.h"
#include "backend/llm/redact.h"
#include "backend/llm/transport_text.h"

namespace kestrin {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long long> attemptLimitMs{60'000};

// httpClient is the one libcurl client of the process. Its share handle pools connections
// (and DNS answers and TLS sessions) between the transfers of all tasks, so a second request
// to the same service reuses the first one's connection.
struct httpClient {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

httpClient& client() {
  // Never destroyed: a transfer may still run on a background task while the program exits.
  static httpClient* c = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto* h = new httpClient;
    h->share = curl_share_init();
    curl_share_setopt(h->share, CURLSHOPT_LOCKFUNC,
                      +[](CURL*, curl_lock_data data, curl_lock_access, void* p) {
                        static_cast<httpClient*>(p)->locks[data].lock();
                      });
    curl_share_setopt(h->share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* p) {
      static_cast<httpClient*>(p)->locks[data].unlock();
    });
    curl_share_setopt(h->share, CURLSHOPT_USERDATA, h);
    curl_share_setopt(h->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(h->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(h->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return h;
  }();
  return *c;
}

// formatDuration prints an elapsed time with its unit, as "850ms" or "12.4s".
std::string formatDuration(Clock::duration d) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  char buf[32];
  if (us < 1000) std::snprintf(buf, sizeof buf, "%lldµs", static_cast<long long>(us));
  else if (us < 1'000'000) std::snprintf(buf, sizeof buf, "%lldms", static_cast<long long>(us / 1000));
  else std::snprintf(buf, sizeof buf, "%.1fs", double(us) / 1e6);
  return buf;
}

// origin is what a redirect may not change: scheme, host and port (the default port of the
// scheme filled in). A relative location is resolved against base first. It returns "" for an
// address that does not parse.
std::string origin(const std::string& base, const std::string& location) {
  CURLU* u = curl_url();
  if (!u) return "";
  std::string result;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      (location.empty() ||
       curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK)) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      result = std::string(scheme) + "://" + host + ":" + port;
      for (char& c : result) c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return result;
}

std::string hostOf(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return "";
  std::string result;
  char* host = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK)
    result = host;
  curl_free(host);
  curl_url_cleanup(u);
  return result;
}

// transfer collects what libcurl reports while one attempt runs.
struct transfer {
  std::string url;        // the address asked for
  std::string body;
  long status = 0;        // of the last status line seen
  bool headersDone = false;
  Clock::time_point headersAt;
  bool tooLarge = false;     // the body passed maxReplyBytes and the transfer was stopped
  std::string elsewhere;     // the origin a redirect pointed to, when not the service's own
};

// onBody keeps at most maxReplyBytes of the reply. libcurl hands over the body after it has
// undone a gzip or brotli encoding, so the cap holds for what the reply inflates to.
size_t onBody(char* data, size_t size, size_t n, void* p) {
  auto* t = static_cast<transfer*>(p);
  if (t->body.size() + size * n > maxReplyBytes) {
    t->tooLarge = true;
    return 0;  // stops the transfer
  }
  t->body.append(data, size * n);
  return size * n;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// onHeader notes when a response's headers are complete; a redirect or "100 Continue" starts
// the next response's status line, which resets the mark. The answer of a proxy to the tunnel
// request never comes here (CURLOPT_SUPPRESS_CONNECT_HEADERS). A redirect to another origin
// stops the transfer before libcurl follows it: the request carries the whole document.
size_t onHeader(char* data, size_t size, size_t n, void* p) {
  auto* t = static_cast<transfer*>(p);
  std::string_view line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    t->headersDone = false;
    if (size_t sp = line.find(' '); sp != std::string_view::npos)
      t->status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
  } else if (line == "\r\n" || line == "\n") {
    t->headersDone = true;
    t->headersAt = Clock::now();
  } else if (t->status >= 300 && t->status < 400 && startsWithNoCase(line, "location:")) {
    std::string location(trimSpace(line.substr(9)));
    std::string target = origin(t->url, location);
    if (target != origin(t->url, "")) {
      t->elsewhere = target.empty() ? withoutUserInfo(location) : target;
      return 0;
    }
  }
  return size * n;
}

// checkRequest refuses what would make the POST something else than asked for: an address
// that does not parse, a scheme other than http and https (libcurl would read file:// paths),
// and an API key with control characters, which would inject further header lines.
Error checkRequest(const std::string& url, const std::string& apiKey) {
  CURLU* u = curl_url();
  if (!u) return Error::New("内存不足");
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
  std::string scheme;
  if (rc == CURLUE_OK) {
    char* s = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK && s) scheme = s;
    curl_free(s);
  }
  curl_url_cleanup(u);
  // The address itself stays out of the message: it may carry a user name and password.
  if (rc != CURLUE_OK) return Error::New(std::string("地址无法解析: ") + curl_url_strerror(rc));
  if (scheme != "http" && scheme != "https")
    return Error::New("不支持的协议 \"" + scheme + "\"（仅支持 http 和 https）");
  for (unsigned char c : apiKey)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return Error::New("API 密钥含有控制字符");
  return {};
}

// shownReply is the start of a reply as a message shows it: at most n bytes, the key and
// bearer tokens masked. Only the start can reach the message, so only a little more than that
// is masked, not a body of many megabytes.
std::string shownReply(std::string_view body, const std::string& apiKey, size_t n) {
  return cutBytes(redactReply(body.substr(0, 4 * n + 8 * apiKey.size() + 64), apiKey), n);
}

}  // namespace

void llmDebug(const std::string& text) { logLine("[llm-debug] " + text); }

std::string cutBytes(std::string_view s, size_t n) {
  if (s.size() <= n) return std::string(s);
  size_t end = n;
  // Back off over continuation bytes so that a character is never cut in half.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end)) + "...";
}

std::chrono::milliseconds setLLMAttemptTimeout(std::chrono::milliseconds limit) {
  return std::chrono::milliseconds(attemptLimitMs.exchange(limit.count()));
}

Error buildChatRequestBody(const std::string& model, const std::string& systemText,
                           const std::string& userText, std::string& out) {
  // nlohmann's object keeps its members sorted, which is exactly the order the service gets:
  // "messages", "model", "temperature"; "content" before "role".
  nlohmann::json body = {
      {"model", toValidUTF8(model)},
      {"temperature", 0},
      {"messages",
       nlohmann::json::array({{{"role", "system"}, {"content", toValidUTF8(systemText)}},
                              {{"role", "user"}, {"content", toValidUTF8(userText)}}})},
  };
  try {
    out = body.dump();
  } catch (const nlohmann::json::exception& e) {
    return Error::New(std::string("请求体序列化失败: ") + e.what());
  }
  return {};
}

std::string chatEndpoint(const std::string& baseURL) {
  static constexpr std::string_view path = "/chat/completions";
  std::string url = baseURL;
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (url.size() < path.size() || url.compare(url.size() - path.size(), path.size(), path) != 0)
    url += path;
  return url;
}

llmAttempt doLLMCall(const std::string& label, const std::string& url, const std::string& apiKey,
                     const std::string& body, int attempt) {
  llmAttempt result;
  if (Error err = checkRequest(url, apiKey)) {
    result.status = -1;
    result.err = Error::Wrap("构造请求失败", err);
    return result;
  }
  CURL* h = curl_easy_init();
  if (!h) {
    result.status = -1;
    result.err = Error::New("构造请求失败: 无法创建 HTTP 请求");
    return result;
  }

  const std::string auth = "Authorization: Bearer " + apiKey;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // A model server on this machine runs without a key: it gets no Authorization at all.
  if (!apiKey.empty()) headers = curl_slist_append(headers, auth.c_str());
  // libcurl would otherwise hold back a large body for up to a second waiting for
  // "100 Continue"; documents make large bodies.
  headers = curl_slist_append(headers, "Expect:");

  transfer t;
  t.url = url;
  char errbuf[CURL_ERROR_SIZE] = {0};
  const std::chrono::milliseconds limit(attemptLimitMs.load());
  curl_easy_setopt(h, CURLOPT_SHARE, client().share);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  // Through a proxy, "200 Connection established" is the proxy's, not the service's answer.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);

  Clock::time_point start = Clock::now();
  CURLcode rc = curl_easy_perform(h);
  Clock::time_point end = Clock::now();
  long code = 0, connectCode = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  curl_easy_cleanup(h);
  curl_slist_free_all(headers);

  auto logResponse = [&](size_t bodySize) {
    llmDebug(label + "响应 | 第" + std::to_string(attempt) + "次 耗时=" +
             formatDuration((t.headersDone ? t.headersAt : end) - start) +
             " HTTP=" + std::to_string(result.status) + " 响应长度=" + std::to_string(bodySize));
  };

  if (!t.elsewhere.empty()) {
    result.status = static_cast<int>(t.status);
    logResponse(t.body.size());
    result.err = Error::New("LLM 返回错误(" + std::to_string(result.status) +
                            "): 服务要求把请求转到另一个地址（" + t.elsewhere +
                            "），为保护文档内容未跟随；请检查服务地址");
    return result;
  }
  if (t.tooLarge) {
    result.status = static_cast<int>(code);
    result.final = true;
    logResponse(t.body.size());
    result.err = Error::New("LLM 响应过大（超过 " + std::to_string(maxReplyBytes >> 20) +
                            " MB），已停止接收：请检查服务地址是否指向模型服务");
    return result;
  }

  // A transfer that broke after a final response's headers still has that response: its
  // status stands and whatever body arrived counts. A time limit that ran out while the body
  // came is no answer, though: the body is cut, and reading it would report a broken reply
  // instead of the time-out. Headers of a redirect that could not be followed are no answer
  // either, and neither is a proxy's answer to the tunnel request (code stays 0 then).
  bool answered = rc == CURLE_OK || (rc != CURLE_OPERATION_TIMEDOUT && t.headersDone &&
                                     code >= 200 && !(code >= 300 && code < 400));
  if (!answered) {
    std::string cause = redactReply(errbuf[0] ? errbuf : curl_easy_strerror(rc), apiKey);
    llmDebug(label + "失败 | 第" + std::to_string(attempt) + "次 耗时=" +
             formatDuration(end - start) + " 错误=" + cause);
    result.status = 0;
    result.final = isCertificateFailure(rc);
    result.err = Error::New(transportMessage(rc, connectCode, limit, hostOf(url)));
    return result;
  }

  result.status = static_cast<int>(code);
  result.body = std::move(t.body);
  logResponse(result.body.size());
  if (result.status == 200) return result;
  std::string shown = shownReply(result.body, apiKey, 300);
  if (result.status >= 500 && result.status <= 599)
    result.err = Error::New("LLM 返回服务端错误(" + std::to_string(result.status) + "): " + shown);
  else
    result.err = Error::New("LLM 返回错误(" + std::to_string(result.status) + "): " + shown);
  return result;
}

Error callLLMWithRetry(const std::string& label, const std::string& url,
                       const std::string& apiKey, const std::string& body, std::string& reply) {
  llmAttempt first = doLLMCall(label, url, apiKey, body, 1);
  if (!first.err) {
    reply = std::move(first.body);
    return {};
  }
  if (first.final) return first.status == 0 ? Error::Wrap("调用 LLM 失败", first.err) : first.err;
  if (first.status != 0 && !(first.status >= 500 && first.status <= 599)) return first.err;

  llmDebug(label + "将重试（第2次）…");
  llmAttempt second = doLLMCall(label, url, apiKey, body, 2);
  if (!second.err) {
    reply = std::move(second.body);
    return {};
  }
  if (second.status != 0) return second.err;
  return Error::Wrap("调用 LLM 失败（已重试）", second.err);
}

Error readChatEnvelope(std::string_view body, std::string& content, bool& found) {
  found = false;
  content.clear();
  nlohmann::json j;
  // A stray invalid byte must not lose the whole reply; it becomes U+FFFD like in the request
  // body.
  if (Error err = parseJSONBounded(toValidUTF8(body), j)) return err;
  if (j.is_null()) return {};
  if (!j.is_object()) return Error::New("响应不是 JSON 对象");
  auto choices = j.find("choices");
  if (choices == j.end() || choices->is_null()) return {};
  if (!choices->is_array()) return Error::New("choices 不是数组");
  if (choices->empty()) return {};
  found = true;
  const nlohmann::json& first = (*choices)[0];
  if (first.is_null()) return {};
  if (!first.is_object()) return Error::New("choices[0] 不是对象");
  auto message = first.find("message");
  if (message == first.end() || message->is_null()) return {};
  if (!message->is_object()) return Error::New("choices[0].message 不是对象");
  auto text = message->find("content");
  if (text == message->end() || text->is_null()) return {};
  if (!text->is_string()) return Error::New("choices[0].message.content 不是文本");
  content = text->get<std::string>();
  return {};
}

Error llmChat(const std::string& label, const LLMSettings& settings,
              const std::string& systemText, const std::string& userText, std::string& content) {
  std::string body;
  if (Error err = buildChatRequestBody(settings.Model, systemText, userText, body)) return err;
  std::string reply;
  if (Error err = callLLMWithRetry(label, chatEndpoint(settings.BaseURL), settings.APIKey, body,
                                   reply))
    return err;

  bool found = false;
  if (Error err = readChatEnvelope(reply, content, found)) {
    // The parser quotes what it last read, which may be a piece of an echoed request.
    std::string msg = "解析 LLM 响应失败: " + redactReply(err.message(), settings.APIKey);
    if (label == "抽取") msg += " | " + shownReply(reply, settings.APIKey, 200);
    return Error::New(msg);
  }
  if (!found) return Error::New("LLM 未返回内容");
  return {};
}

}  // namespace kestrin
