// Saving the user's model settings from the AI settings dialog, and removing stored ones.
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>

#include "backend/base/datadir.h"
#include "backend/base/fsutil.h"
#include "backend/base/log.h"
#include "backend/base/quote.h"
#include "backend/base/textutil.h"
#include "backend/base/yaml_edit.h"
#include "backend/llm/llm_config.h"
#include "backend/llm/llm_settings.h"
#include "backend/llm/secret_store.h"

namespace kestrin {

namespace {

// Settings files are private to the user: the model and the service address say which account
// the key belongs to.
constexpr unsigned kPrivateMode = 0600;

const char kUserFileHeader[] =
    "# 墨衡 用户模型设置，由「LLM 设置」对话框保存，只存在于本机，不随程序发布。\n"
    "# API 密钥保存在系统密钥服务中，不写入本文件。\n";

Error serializeUserFile(const LLMSettings& s, std::string& out) {
  YAML::Emitter e;
  e << YAML::BeginMap << YAML::Key << "user_llm" << YAML::Value << YAML::BeginMap;
  e << YAML::Key << "model" << YAML::Value << YAML::DoubleQuoted << s.Model;
  e << YAML::Key << "base_url" << YAML::Value << YAML::DoubleQuoted << s.BaseURL;
  e << YAML::EndMap << YAML::EndMap;
  if (!e.good()) return Error::New(e.GetLastError());
  out = kUserFileHeader;
  out.append(e.c_str(), e.size());
  out += '\n';
  return {};
}

// removeSystemLeftover removes the user_llm section that older versions kept in fill_llm.yaml.
Error removeSystemLeftover(const std::string& dir) {
  std::string path = joinPath(dir, "fill_llm.yaml");
  if (!pathExists(path)) return {};
  std::string text;
  if (Error err = readFile(path, text, maxConfigFileBytes))
    return Error::Wrap("读取 fill_llm.yaml 失败", err);
  bool found = false;
  if (Error err = hasTopLevelYAMLKey(text, "user_llm", found))
    return Error::Wrap("解析 fill_llm.yaml 失败", err);
  if (!found) return {};
  std::string edited;
  if (Error err = removeTopLevelYAMLKey(text, "user_llm", edited))
    return Error::Wrap("重写 fill_llm.yaml 失败", err);
  if (Error err = writeFileAtomic(path, edited, kPrivateMode))
    return Error::Wrap("写入 fill_llm.yaml 失败", err);
  logLine("[llm] 已清理 fill_llm.yaml 中的 user_llm 残留");
  return {};
}

// deleteStoredUserLLM deletes the user file and the key entry. The entry can only have been
// made together with the file, so a secret service that does not answer matters only when there
// was a file: otherwise settings without a secret service could never be discarded.
Error deleteStoredUserLLM(const std::string& dir) {
  std::string path = joinPath(dir, "fill_llm_user.yaml");
  bool hadFile = pathExists(path);
  Error result;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    result = systemError("删除 fill_llm_user.yaml 失败", errno);
  if (Error err = deleteAPIKey(dir, /*logFailure=*/hadFile); err && hadFile && !result)
    result = err;
  return result;
}

Error keepUserLLM(const std::string& dir, const LLMSettings& s) {
  std::string path = joinPath(dir, "fill_llm_user.yaml");
  std::string yaml;
  if (Error err = serializeUserFile(s, yaml)) return Error::Wrap("序列化失败", err);

  // The key goes first: a secret service that refuses it then leaves the stored settings as
  // they were, and no key lands in a file instead.
  std::string oldKey;
  bool oldKnown = !lookupAPIKey(dir, oldKey, /*logFailure=*/false);
  if (!s.APIKey.empty()) {
    if (Error err = storeAPIKey(dir, s.APIKey)) return err;
  } else {
    bool hadFile = pathExists(path);
    if (Error err = deleteAPIKey(dir, /*logFailure=*/hadFile); err && hadFile) return err;
  }

  if (Error err = removeSystemLeftover(dir))
    logLine("[llm] 清理旧版 user_llm 残留失败: " + err.message());

  if (Error err = writeFileAtomic(path, yaml, kPrivateMode)) {
    // The old file stays; give it back its own key so that the next start does not pair the
    // old model and address with the new key.
    if (oldKnown) {
      if (!oldKey.empty()) (void)storeAPIKey(dir, oldKey);
      else deleteAPIKey(dir, /*logFailure=*/false);
    }
    return Error::Wrap("写入 " + path + " 失败", err);
  }
  logLine("[llm] 已保存用户 LLM 配置（私有，不打包）到 " + path);
  return {};
}

}  // namespace

Error clearPersistedUserLLM(const std::string& dir) {
  Error deleted = deleteStoredUserLLM(dir);
  Error leftover = removeSystemLeftover(dir);
  return deleted ? deleted : leftover;
}

Error SaveUserLLMConfig(const std::string& model, const std::string& baseURL,
                        const std::string& apiKey, bool keep) {
  LLMSettings s{std::string(trimSpace(model)), std::string(trimSpace(baseURL)),
                std::string(trimSpace(apiKey))};
  setActiveLLMSettings(s);
  std::string dir = llmConfigDir();
  if (dir.empty()) return Error::New("未找到配置目录");
  if (keep) return keepUserLLM(dir, s);
  if (Error err = clearPersistedUserLLM(dir)) {
    logLine("[llm] 清理本地 LLM 配置失败: " + err.message());
    return err;
  }
  logLine("[llm] 已应用用户 LLM 配置（不持久化）并清理本地文件: model=" + quoteText(s.Model) +
          " base=" + maskURL(s.BaseURL));
  return {};
}

}  // namespace kestrin
