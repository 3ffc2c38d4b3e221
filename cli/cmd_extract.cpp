#include <cstdio>
#include <cstdlib>

#include "backend/base/fsutil.h"
#include "backend/llm/llm_settings.h"
#include "backend/llm/smart_extract.h"
#include "backend/rules/offline_extract.h"
#include "backend/text/doc_extract.h"
#include "cli/commands.h"

namespace kestrin::cli {

int cmdExtract(const Args& args) {
  std::string file, templateID, model, baseURL;
  bool detect = false, offline = false, haveTemplate = false, haveModel = false,
       haveBase = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!args.isOption(i)) {
      if (!file.empty()) return usageError();
      file = a;
    } else if (a == "--detect") {
      detect = true;
    } else if (a == "--offline") {
      offline = true;
    } else if ((a == "--template" || a == "--model" || a == "--base-url") && i + 1 < args.size()) {
      const std::string& v = args[++i];
      if (a == "--template") templateID = v, haveTemplate = true;
      else if (a == "--model") model = v, haveModel = true;
      else baseURL = v, haveBase = true;
    } else {
      return usageError();
    }
  }
  if (file.empty() || (detect && haveTemplate)) return usageError();

  // The flags override the stored settings for this run only; nothing is saved. The key never
  // comes from the command line, where other users and the shell history would see it.
  LLMSettings s = activeLLMSettings();
  if (haveModel) s.Model = model;
  if (haveBase) s.BaseURL = baseURL;
  if (const char* key = std::getenv("KESTRIN_API_KEY")) s.APIKey = key;
  setActiveLLMSettings(s);

  std::string content;
  if (Error err = readRegularFile(file, content, maxSourceDocumentBytes))
    return failure("读取失败: " + err.message());
  SmartExtractResult result;
  if (!offline && !modelConfigured(s)) {
    // A message about the result, so it is printed even without -v.
    std::fprintf(stderr, "未配置模型，已使用本机规则抽取（不联网）\n");
    offline = true;
  }
  Error err = offline ? OfflineExtract(baseName(file), content, templateID, detect, result)
                      : SmartExtract(baseName(file), content, templateID, detect,
                                     {s.Model, s.BaseURL, s.APIKey}, result);
  if (err) return failure(err.message());
  std::printf("%s\n", smartExtractResultJSON(result).c_str());
  return 0;
}

}  // namespace kestrin::cli
