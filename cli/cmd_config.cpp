#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>

#include "backend/llm/llm_settings.h"
#include "cli/commands.h"

namespace kestrin::cli {

namespace {

const char kUsage[] =
    "kestrin config show | kestrin config set --model M --base-url URL [--no-keep]\n"
    "  API 密钥取自环境变量 KESTRIN_API_KEY，未设置时从标准输入读取（标准输入为终端时沿用当前密钥）";

int show() {
  LLMSettings a = activeLLMSettings();
  std::printf("模型: %s\n", a.Model.c_str());
  std::printf("服务地址: %s\n", maskURL(a.BaseURL).c_str());
  std::printf("API 密钥: %s\n", a.APIKey.empty() ? "未保存" : "已保存");
  return 0;
}

// The key never comes from the command line, where other users and the shell history see it.
std::string apiKeyFromOutside() {
  if (const char* env = std::getenv("KESTRIN_API_KEY")) return env;
  if (!::isatty(STDIN_FILENO))
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  return activeLLMSettings().APIKey;
}

int set(const Args& args) {
  std::string model, baseURL;
  bool haveModel = false, haveBase = false, keep = true;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--no-keep") {
      keep = false;
    } else if ((a == "--model" || a == "--base-url") && i + 1 < args.size()) {
      (a == "--model" ? model : baseURL) = args[++i];
      (a == "--model" ? haveModel : haveBase) = true;
    } else {
      return usageError(kUsage);
    }
  }
  if (!haveModel || !haveBase) return usageError(kUsage);
  if (Error err = SaveUserLLMConfig(model, baseURL, apiKeyFromOutside(), keep))
    return failure(err.message());
  std::fprintf(stderr, "%s\n",
               keep ? "已保存模型设置" : "已清除本地保存的模型设置（--no-keep：设置不保存）");
  return 0;
}

}  // namespace

int cmdConfig(const Args& args) {
  if (args.size() == 1 && args[0] == "show") return show();
  if (!args.empty() && args[0] == "set") return set(args);
  return usageError(kUsage);
}

}  // namespace kestrin::cli
