// llm_settings.h — the user's model settings: the active triple of model name, base URL and
// API key, where it comes from at start, and which settings a request uses.
#pragma once
#include <string>
#include <string_view>

#include "backend/base/error.h"

namespace kestrin {

// LLMSettings is one complete set of model settings. The three values always travel together.
struct LLMSettings {
  std::string Model;
  std::string BaseURL;
  std::string APIKey;
};

// LLMRequest is the model settings that travel with one extraction request
// (JSON names model, base_url, api_key).
struct LLMRequest {
  std::string Model;
  std::string BaseURL;
  std::string APIKey;
};

// activeLLMSettings returns the model settings in force for this run, read under the same lock
// as every replacement, so a caller never sees a mix of old and new values.
LLMSettings activeLLMSettings();

// setActiveLLMSettings replaces the active model settings as one triple.
void setActiveLLMSettings(const LLMSettings& s);

// loadUserLLM returns the stored settings of the configuration folder dir: those of
// fill_llm_user.yaml when that file can be read and an API key belongs to it (its entry in the
// secret store, or a plain api_key left in the file), even with an empty model or base URL;
// otherwise the three values passed in (the user_llm section of fill_llm.yaml). The result
// never mixes the two sources.
LLMSettings loadUserLLM(const std::string& dir, const std::string& model,
                        const std::string& baseURL, const std::string& apiKey);

// isLoopbackBaseURL reports a base URL whose host is 127.0.0.1, ::1 or localhost: a model
// server on this machine, which needs no API key.
bool isLoopbackBaseURL(std::string_view baseURL);

// modelConfigured reports whether extraction can go to a model: an API key is set, or the
// base URL is on the loopback.
bool modelConfigured(const LLMSettings& s);

// resolveLLMEndpoint returns the settings a request uses: the active settings when all three,
// trimmed, are non-empty; else the request's values when those are all non-empty (trimmed);
// else three empty texts, and the caller fails with missingLLMConfigMessage. The key may be
// empty where the base URL is on the loopback.
LLMSettings resolveLLMEndpoint(const std::string& model, const std::string& baseURL,
                               const std::string& apiKey);

// missingLLMConfigMessage is the error text of a request that has no complete settings.
extern const char* const missingLLMConfigMessage;

// cfgSource names, for the log, where resolveLLMEndpoint takes the settings from:
// "用户本地配置", "对话框临时" or "未知(缺配置)".
std::string cfgSource(const std::string& model, const std::string& baseURL,
                      const std::string& apiKey);

// SaveUserLLMConfig makes the trimmed values the active model settings at once, whatever
// happens next, and then stores them in the configuration folder. With keep set the API key
// goes into the protected store and fill_llm_user.yaml receives model and base_url only; an
// empty key leaves no entry. With keep clear the stored settings are removed and the values
// live for this run only. Either way a user_llm section left in fill_llm.yaml is removed.
// It fails with "未找到配置目录" without a folder, and when the key cannot be stored safely,
// the file cannot be written or (keep clear) the stored settings cannot be removed.
Error SaveUserLLMConfig(const std::string& model, const std::string& baseURL,
                        const std::string& apiKey, bool keep);

// clearPersistedUserLLM deletes fill_llm_user.yaml and the key entry of the folder dir, and
// removes a top-level user_llm section from its fill_llm.yaml, keeping every comment and every
// other key of that file. The first failure is returned, a failed deletion before the others;
// the remaining steps still run.
Error clearPersistedUserLLM(const std::string& dir);

// maskURL returns the base URL as the log and the command-line tool show it: without the user
// name and password of its authority, trailing "/" removed, then cut at the first
// "/chat/completions".
std::string maskURL(const std::string& baseURL);

}  // namespace kestrin
