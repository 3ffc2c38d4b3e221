// llm_client.h — the chat-completions exchange with the model service: one system message and
// one user message out, the reply's text back, with one retry when the service did not answer.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

#include "backend/base/error.h"
#include "backend/llm/llm_settings.h"
#include "backend/llm/redact.h"

namespace kestrin {

// llmChat runs one exchange with the settings in use (already chosen by resolveLLMEndpoint):
// it builds the request body, sends it to chatEndpoint(settings.BaseURL) through
// callLLMWithRetry and returns the first choice's content, untrimmed. label ("抽取" or "识别")
// names the purpose in the log and decides how much of an unreadable reply the error shows.
// It fails with the messages of the client: "请求体序列化失败: …", "构造请求失败: …",
// "调用 LLM 失败（已重试）: …", "调用 LLM 失败: …", "LLM 返回服务端错误(…): …",
// "LLM 返回错误(…): …", "LLM 响应过大（…）…", "解析 LLM 响应失败: …" and "LLM 未返回内容".
// No message contains the API key.
Error llmChat(const std::string& label, const LLMSettings& settings,
              const std::string& systemText, const std::string& userText, std::string& content);

// buildChatRequestBody writes the request body: {"messages":[system, user],"model":…,
// "temperature":0}, members in that order and "content" before "role" in each message. Bytes
// of the texts that are not valid UTF-8 are written as U+FFFD, one per byte.
// It fails with "请求体序列化失败: …" only when the JSON writer refuses.
Error buildChatRequestBody(const std::string& model, const std::string& systemText,
                           const std::string& userText, std::string& out);

// chatEndpoint returns the base URL without trailing "/" followed by "/chat/completions",
// unless it already ends with that path.
std::string chatEndpoint(const std::string& baseURL);

// maxReplyBytes caps a reply body, counted after a gzip or brotli encoding is undone: far
// above any real answer, far below what would exhaust the memory.
inline constexpr size_t maxReplyBytes = size_t(16) << 20;

// llmAttempt is what one attempt left: the reply body, the HTTP status (0 when no response
// arrived, -1 when the request could not be built), the error of a failed attempt, and
// whether a second attempt would only fail the same way (a refused certificate, a reply
// above maxReplyBytes).
struct llmAttempt {
  std::string body;
  int status = 0;
  Error err;
  bool final = false;
};

// callLLMWithRetry posts body to url and returns the reply body of a successful attempt (HTTP
// 200). A first attempt that got no response or a 5xx status is repeated once at once, unless
// it is final; when the second one gets no response either the error is
// "调用 LLM 失败（已重试）: …", and a final first attempt without response gives
// "调用 LLM 失败: …".
Error callLLMWithRetry(const std::string& label, const std::string& url,
                       const std::string& apiKey, const std::string& body, std::string& reply);

// doLLMCall makes attempt number `attempt` (1 or 2): one POST of body to url with the API key
// as bearer token (an empty key sends no Authorization header), under the per-attempt time
// limit. Any status but 200 is an error that quotes the first 300 bytes of the reply body,
// with the API key and bearer tokens masked out. Redirects are followed within the service's
// own origin only; one to another origin is the error "LLM 返回错误(3xx): …" and nothing is
// sent there. No response is a Chinese
// sentence of transportMessage; libcurl's own text goes to the log.
llmAttempt doLLMCall(const std::string& label, const std::string& url, const std::string& apiKey,
                     const std::string& body, int attempt);

// setLLMAttemptTimeout sets the time limit of one attempt (connecting, sending, waiting and
// reading the whole reply; 60 seconds unless changed) and returns the previous one. Tests
// shorten it; the program never changes it.
std::chrono::milliseconds setLLMAttemptTimeout(std::chrono::milliseconds limit);

// readChatEnvelope stores in content the text of choices[0].message.content of a
// chat-completions reply; a missing content is an empty text, and found is false when
// "choices" is missing or empty. It fails with the JSON reader's message when the reply is not
// JSON, is nested deeper than maxJSONDepth, or has one of these members of the wrong kind.
Error readChatEnvelope(std::string_view body, std::string& content, bool& found);

// llmDebug writes "[llm-debug] " + text to the log.
void llmDebug(const std::string& text);

// cutBytes returns s when it has at most n bytes, else its first n bytes (fewer when the n-th
// byte would split a character) followed by "...".
std::string cutBytes(std::string_view s, size_t n);

}  // namespace kestrin
