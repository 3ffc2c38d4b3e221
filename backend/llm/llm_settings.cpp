#include "backend/llm/llm_settings.h"

#include <mutex>

#include "backend/base/fsutil.h"
#include "backend/base/log.h"
#include "backend/base/textutil.h"
#include "backend/llm/llm_config.h"
#include "backend/llm/redact.h"
#include "backend/llm/secret_store.h"

namespace kestrin {

namespace {

std::mutex activeMu;
LLMSettings active;

bool complete(std::string_view model, std::string_view baseURL, std::string_view apiKey) {
  return !trimSpace(model).empty() && !trimSpace(baseURL).empty() &&
         (!trimSpace(apiKey).empty() || isLoopbackBaseURL(baseURL));
}

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

LLMSettings trimmed(std::string_view model, std::string_view baseURL, std::string_view apiKey) {
  return {std::string(trimSpace(model)), std::string(trimSpace(baseURL)),
          std::string(trimSpace(apiKey))};
}

}  // namespace

const char* const missingLLMConfigMessage =
    "缺少 LLM 配置：请在「LLM 设置」中填写模型/地址/密钥，或联系管理员开启系统配置";

bool isLoopbackBaseURL(std::string_view baseURL) {
  std::string u;
  for (char c : trimSpace(baseURL)) u.push_back(lowerASCII(c));
  std::string_view v = u;
  if (v.starts_with("http://")) v.remove_prefix(7);
  else if (v.starts_with("https://")) v.remove_prefix(8);
  else return false;
  v = v.substr(0, v.find_first_of("/?#"));
  if (size_t at = v.rfind('@'); at != std::string_view::npos) v.remove_prefix(at + 1);
  std::string_view host;
  if (v.starts_with("[")) {
    size_t close = v.find(']');
    if (close == std::string_view::npos) return false;
    host = v.substr(1, close - 1);
    v.remove_prefix(close + 1);
  } else {
    host = v.substr(0, v.find(':'));
    v.remove_prefix(host.size());
  }
  // Only a port may follow the host.
  if (!v.empty() && (v[0] != ':' || v.find_first_not_of("0123456789", 1) != std::string_view::npos))
    return false;
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

bool modelConfigured(const LLMSettings& s) {
  return !trimSpace(s.APIKey).empty() || isLoopbackBaseURL(s.BaseURL);
}

LLMSettings activeLLMSettings() {
  std::lock_guard<std::mutex> lock(activeMu);
  return active;
}

void setActiveLLMSettings(const LLMSettings& s) {
  std::lock_guard<std::mutex> lock(activeMu);
  active = s;
}

LLMSettings loadUserLLM(const std::string& dir, const std::string& model,
                        const std::string& baseURL, const std::string& apiKey) {
  if (dir.empty()) return {model, baseURL, apiKey};
  const std::string path = joinPath(dir, "fill_llm_user.yaml");
  if (!pathExists(path)) return {model, baseURL, apiKey};
  std::string text;
  userLLMFile file;
  Error err = readFile(path, text, maxConfigFileBytes);
  if (!err) err = parseUserLLMFile(text, file);
  if (err) {
    // The user chose to keep these settings; a file that cannot serve says why in the log.
    logLine("[llm] 已忽略 " + path + "（按未保存处理）: " + err.message());
    return {model, baseURL, apiKey};
  }
  // A key in the protected store is what this version saved; a plain api_key in the file is
  // what an older version left and counts only when the store has none.
  std::string stored;
  if (Error err = lookupAPIKey(dir, stored)) logLine("[llm] " + err.message());
  if (!stored.empty()) return {file.Model, file.BaseURL, stored};
  if (!file.APIKey.empty()) return {file.Model, file.BaseURL, file.APIKey};
  return {model, baseURL, apiKey};
}

LLMSettings resolveLLMEndpoint(const std::string& model, const std::string& baseURL,
                               const std::string& apiKey) {
  LLMSettings a = activeLLMSettings();
  if (complete(a.Model, a.BaseURL, a.APIKey)) return trimmed(a.Model, a.BaseURL, a.APIKey);
  if (complete(model, baseURL, apiKey)) return trimmed(model, baseURL, apiKey);
  return {};
}

std::string cfgSource(const std::string& model, const std::string& baseURL,
                      const std::string& apiKey) {
  LLMSettings a = activeLLMSettings();
  if (complete(a.Model, a.BaseURL, a.APIKey)) return "用户本地配置";
  if (complete(model, baseURL, apiKey)) return "对话框临时";
  return "未知(缺配置)";
}

std::string maskURL(const std::string& baseURL) {
  // "https://user:password@host/v1" names the password; the log gets the address without it.
  std::string s = withoutUserInfo(baseURL);
  while (!s.empty() && s.back() == '/') s.pop_back();
  if (size_t at = s.find("/chat/completions"); at != std::string::npos) s.resize(at);
  return s;
}

}  // namespace kestrin
