#include "backend/llm/llm_client.h"

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>

#include "backend/base/log.h"
#include "backend/base/textutil.h"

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

// transfer collects what libcurl reports while one attempt runs.
struct transfer {
  std::string body;
  long status = 0;        // of the last status line seen
  bool headersDone = false;
  Clock::time_point headersAt;
};

size_t onBody(char* data, size_t size, size_t n, void* p) {
  static_cast<transfer*>(p)->body.append(data, size * n);
  return size * n;
}

// onHeader notes when a response's headers are complete; a redirect or "100 Continue" starts
// the next response's status line, which resets the mark.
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

}  // namespace

void llmDebug(const std::string& text) { logLine("[llm-debug] " + text); }

std::string cutBytes(std::string_view s, size_t n) {
  if (s.size() <= n) return std::string(s);
  size_t end = n;
  // Back off over continuation bytes so that a character is never cut in half.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end)) + "...";
}

std::string maskSecret(std::string_view text, std::string_view secret) {
  if (secret.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at; (at = text.find(secret, from)) != std::string_view::npos;
       from = at + secret.size()) {
    out.append(text.substr(from, at - from));
    out += "***";
  }
  out.append(text.substr(from));
  return out;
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
  headers = curl_slist_append(headers, auth.c_str());
  // libcurl would otherwise hold back a large body for up to a second waiting for
  // "100 Continue"; documents make large bodies.
  headers = curl_slist_append(headers, "Expect:");

  transfer t;
  char errbuf[CURL_ERROR_SIZE] = {0};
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
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(attemptLimitMs.load()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);

  Clock::time_point start = Clock::now();
  CURLcode rc = curl_easy_perform(h);
  Clock::time_point end = Clock::now();
  curl_easy_cleanup(h);
  curl_slist_free_all(headers);

  // A transfer that broke after a final response's headers still has that response: its
  // status stands and whatever body arrived counts. Headers of a redirect that could not be
  // followed are no answer.
  bool answered =
      rc == CURLE_OK || (t.headersDone && t.status >= 200 && !(t.status >= 300 && t.status < 400));
  if (!answered) {
    std::string cause = maskSecret(errbuf[0] ? errbuf : curl_easy_strerror(rc), apiKey);
    llmDebug(label + "失败 | 第" + std::to_string(attempt) + "次 耗时=" +
             formatDuration(end - start) + " 错误=" + cause);
    result.status = 0;
    result.err = Error::New(cause);
    return result;
  }

  result.status = static_cast<int>(t.status);
  result.body = std::move(t.body);
  llmDebug(label + "响应 | 第" + std::to_string(attempt) + "次 耗时=" +
           formatDuration((t.headersDone ? t.headersAt : end) - start) + " HTTP=" + std::to_string(result.status) +
           " 响应长度=" + std::to_string(result.body.size()));
  if (result.status == 200) return result;
  std::string shown = cutBytes(maskSecret(result.body, apiKey), 300);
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

namespace {

// readEnvelope takes the content of the first choice out of a chat-completions reply. Only
// choices[0].message.content is read; a missing content is an empty text. found is false
// when "choices" is missing or empty.
Error readEnvelope(const std::string& body, std::string& content, bool& found) {
  found = false;
  nlohmann::json j;
  try {
    // A stray invalid byte must not lose the whole reply; it becomes U+FFFD like in the
    // request body.
    j = nlohmann::json::parse(toValidUTF8(body));
  } catch (const nlohmann::json::exception& e) {
    return Error::New(e.what());
  }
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

}  // namespace

Error llmChat(const std::string& label, const LLMSettings& settings,
              const std::string& systemText, const std::string& userText, std::string& content) {
  std::string body;
  if (Error err = buildChatRequestBody(settings.Model, systemText, userText, body)) return err;
  std::string reply;
  if (Error err = callLLMWithRetry(label, chatEndpoint(settings.BaseURL), settings.APIKey, body,
                                   reply))
    return err;

  bool found = false;
  if (Error err = readEnvelope(reply, content, found)) {
    // The parser quotes what it last read, which may be a piece of an echoed request.
    std::string msg = "解析 LLM 响应失败: " + maskSecret(err.message(), settings.APIKey);
    if (label == "抽取") msg += " | " + cutBytes(maskSecret(reply, settings.APIKey), 200);
    return Error::New(msg);
  }
  if (!found) return Error::New("LLM 未返回内容");
  return {};
}

}  // namespace kestrin
