// Smart extraction from the window: choosing the source document, the checks before an
// extraction, the extraction on a background task and the values it brings back.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/platform/platform_text.h"
#include "app/state/model.h"
#include "backend/base/fsutil.h"
#include "backend/base/textutil.h"
#include "backend/llm/llm_settings.h"
#include "backend/rules/offline_extract.h"

namespace kestrin {

namespace {

// A source larger than this is no official document; refusing it keeps a mistaken choice
// (a video, a disk image) from filling the memory.
constexpr size_t kMaxSourceBytes = 256u << 20;

std::string doneMessage(const std::string& file, int total, size_t unmatched) {
  const int matched = std::max(0, total - static_cast<int>(unmatched));
  char buf[160];
  if (unmatched == 0)
    std::snprintf(buf, sizeof buf, "（已匹配 %d 个字段）", matched);
  else
    std::snprintf(buf, sizeof buf, "（已匹配 %d/%d 个字段，%zu 个未识别）", matched, total,
                  unmatched);
  return "抽取完成：" + file + buf;
}

std::string offlineDoneMessage(int total, size_t unmatched) {
  const int matched = std::max(0, total - static_cast<int>(unmatched));
  return "已用本机规则抽取 " + std::to_string(matched) + "/" + std::to_string(total) + " 个字段";
}

}  // namespace

void AppState::pickSourceFile() {
  checkUIThread("pickSourceFile");
  if (busy || !dialogs.open) return;
  std::string path;
  Error err = dialogs.open("选择源文档",
                           {{"文档", "*.txt;*.docx;*.doc;*.pdf"}, {"所有文件", "*.*"}}, path);
  if (err) {
    setExtractStatus("打开错误: " + err.message(), kStatusErr);
    return;
  }
  if (path.empty()) return;
  useSourceFile(path);
}

void AppState::extractFromSource() {
  checkUIThread("extractFromSource");
  if (busy) return;
  if (sourcePath.empty()) {
    setExtractStatus("请先选择内容源文档", kStatusErr);
    return;
  }
  // The offline reader needs no settings: it never opens the AI settings dialog.
  const LLMSettings settings = activeLLMSettings();
  if (!offlineExtract && !modelConfigured(settings)) {
    setExtractStatus("请先在「AI 设置」中配置 API Key", kStatusErr);
    showAI = true;
    return;
  }
  const std::string ext = lowerExtension(sourcePath);
  if (ext == ".doc" || ext == ".pdf") {
    if (!wordChecked) {
      // The user presses again once the check has answered; it does not start by itself.
      setExtractStatus(platform_text::kCheckingOffice, kStatusBusy);
      detectWordAsync();
      return;
    }
    if (!wordAvailable) {
      showWordHint = true;
      setExtractStatus(platform_text::kSourceNeedsOffice, kStatusErr);
      return;
    }
  }
  if ((autoDetect || !selected.empty()) && offlineExtract) {
    executeOfflineExtraction(sourcePath, autoDetect ? "" : selected, autoDetect);
    return;
  }
  if (autoDetect || !selected.empty()) {
    executeExtraction(sourcePath, autoDetect ? "" : selected, autoDetect, settings.Model,
                      settings.BaseURL, settings.APIKey);
    return;
  }
  setExtractStatus("请先选择模板，或勾选自动识别公文类型", kStatusErr);
}

void AppState::executeExtraction(const std::string& path, const std::string& templateID,
                                 bool detect, const std::string& model,
                                 const std::string& baseURL, const std::string& apiKey) {
  checkUIThread("executeExtraction");
  auto extract = services.smartExtract;
  const LLMRequest request{model, baseURL, apiKey};
  runExtraction(path, [extract, templateID, detect, request](
                          const std::string& p, const std::string& bytes, SmartExtractResult& out) {
    return extract(p, bytes, templateID, detect, request, out);
  });
}

void AppState::executeOfflineExtraction(const std::string& path, const std::string& templateID,
                                        bool detect) {
  checkUIThread("executeOfflineExtraction");
  auto extract = services.offlineExtract;
  runExtraction(
      path,
      [extract, templateID, detect](const std::string& p, const std::string& bytes,
                                    SmartExtractResult& out) {
        return extract(p, bytes, templateID, detect, out);
      },
      /*offline=*/true);
}

void AppState::runExtraction(const std::string& path, Extraction extract, bool offline) {
  checkUIThread("runExtraction");
  if (busy) return;
  setBusy(true, "正在智能抽取…");
  setExtractStatus("正在抽取…", kStatusBusy);

  AppState* self = this;
  auto queue = uiQueue;
  runInBackground([self, queue, path, offline, extract = std::move(extract)] {
    std::string bytes;
    if (Error err = readRegularFile(path, bytes, kMaxSourceBytes)) {
      postUpdate(queue, [self, err] {
        self->setBusy(false);
        self->setExtractStatus("读取失败: " + err.message(), kStatusErr);
      });
      return;
    }
    SmartExtractResult result;
    if (Error err = extract(path, bytes, result)) {
      postUpdate(queue, [self, err] {
        self->setBusy(false);
        // Errors of the model step already carry this prefix; a second one reads as noise.
        // "Nothing could be read" is the offline reader's answer, not a failure of the program.
        static const std::string prefix = "智能抽取失败: ";
        const std::string& msg = err.message();
        const bool whole = msg.starts_with(prefix) || msg == nothingReadMessage;
        self->setExtractStatus(whole ? msg : prefix + msg, kStatusErr);
      });
      return;
    }
    postUpdate(queue, [self, offline, result = std::move(result)] {
      self->applyExtraction(result, offline);
    });
  });
}

void AppState::applyExtraction(const SmartExtractResult& result, bool offline) {
  checkUIThread("applyExtraction");
  setBusy(false);
  // Selecting first gives the detected template's editors before the values go in.
  if (!result.DetectedTemplateID.empty()) selectTemplate(result.DetectedTemplateID);
  for (const auto& [name, value] : result.Fields) {
    values[name] = value;
    if (auto ed = editors.find(name); ed != editors.end()) ed->second.setText(value);
  }
  setExtractStatus(offline ? offlineDoneMessage(result.TotalFields, result.Unmatched.size())
                           : doneMessage(sourceFileName, result.TotalFields,
                                         result.Unmatched.size()),
                   kStatusOK);
  kickPreview();
}

}  // namespace kestrin
