#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "backend/base/fsutil.h"
#include "backend/base/textutil.h"
#include "backend/llm/llm_settings.h"
#include "cli/commands.h"

namespace kestrin::cli {

namespace {

// An API key is a line of text; standard input far longer than that is something else.
constexpr size_t kMaxKeyInput = 64 * 1024;

int show() {
  LLMSettings a = activeLLMSettings();
  std::printf("模型: %s\n", a.Model.c_str());
  std::printf("服务地址: %s\n", maskURL(a.BaseURL).c_str());
  std::printf("API 密钥: %s\n", a.APIKey.empty() ? "未保存" : "已保存");
  return 0;
}

// apiKeyFromOutside stores in key the key this save is to keep. It never comes from the
// command line, where other users and the shell history see it. An empty key from the
// environment or from standard input (a script, a scheduled job, "< /dev/null") is refused:
// saving it would delete the stored key, which only --clear-key may do.
Error apiKeyFromOutside(std::string& key) {
  if (const char* env = std::getenv("KESTRIN_API_KEY")) {
    key = env;
    if (trimSpace(key).empty())
      return Error::New("环境变量 KESTRIN_API_KEY 为空，未作修改；要删除已保存的密钥请用 --clear-key");
    return {};
  }
  if (::isatty(STDIN_FILENO)) {
    key = activeLLMSettings().APIKey;
    return {};
  }
  key.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError("读取标准输入失败", errno);
    if (n == 0) break;
    key.append(buf, size_t(n));
    if (key.size() > kMaxKeyInput) return Error::New("标准输入过长，不是 API 密钥，未作修改");
  }
  if (trimSpace(key).empty())
    return Error::New("标准输入中没有 API 密钥，未作修改；要删除已保存的密钥请用 --clear-key");
  return {};
}

int set(const Args& args) {
  std::string model, baseURL;
  bool haveModel = false, haveBase = false, keep = true, clearKey = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!args.isOption(i)) return usageError();
    if (a == "--no-keep") {
      keep = false;
    } else if (a == "--clear-key") {
      clearKey = true;
    } else if ((a == "--model" || a == "--base-url") && i + 1 < args.size()) {
      (a == "--model" ? model : baseURL) = args[++i];
      (a == "--model" ? haveModel : haveBase) = true;
    } else {
      return usageError();
    }
  }
  if (!haveModel || !haveBase || (clearKey && !keep)) return usageError();
  // Not keeping removes every stored setting anyway; the key then serves this run only.
  std::string key;
  if (keep && !clearKey) {
    if (Error err = apiKeyFromOutside(key)) return failure(err.message());
  }
  if (Error err = SaveUserLLMConfig(model, baseURL, key, keep)) return failure(err.message());
  std::fprintf(stderr, "%s\n",
               !keep      ? "已清除本地保存的模型设置（--no-keep：设置不保存）"
               : clearKey ? "已保存模型设置，并删除了已保存的 API 密钥"
                          : "已保存模型设置");
  return 0;
}

}  // namespace

int cmdConfig(const Args& args) {
  if (args.size() == 1 && args[0] == "show") return show();
  if (!args.empty() && args[0] == "set") return set(args);
  return usageError();
}

}  // namespace kestrin::cli
