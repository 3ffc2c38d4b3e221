// The parent side of the preview renderer on Linux: the child runs in a session of its own,
// so that LibreOffice, which the child starts in a process group of its own, is still within
// reach when the child has to be killed.
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "backend/base/childproc_linux.h"
#include "backend/base/fsutil.h"
#include "backend/office/office_text.h"
#include "backend/office/preview_image.h"

namespace kestrin {

namespace fs = std::filesystem;

namespace {

std::mutex testingMu;
RendererCommand rendererOverride;
std::chrono::milliseconds timeLimitOverride{0};

}  // namespace

void setRendererForTesting(const RendererCommand& prefix) {
  std::lock_guard<std::mutex> lock(testingMu);
  rendererOverride = prefix;
}

void setRenderTimeLimitForTesting(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> lock(testingMu);
  timeLimitOverride = limit;
}

RendererCommand rendererCommandFor(const std::string& exe, const std::string& docx,
                                   const std::string& outDir) {
  std::string sibling = (fs::path(exe).parent_path() / "preview_renderer").string();
  if (pathExists(sibling)) return {sibling, {docx, outDir}};
  return {exe, {"--as-preview-renderer", docx, outDir}};
}

RendererCommand rendererCommand(const std::string& docx, const std::string& outDir) {
  return rendererCommandFor(executablePath(), docx, outDir);
}

Error renderViaSubprocess(const std::string& docx, const std::string& outDir,
                          std::vector<std::string>& paths) {
  paths.clear();
  ChildSpec child;
  {
    std::lock_guard<std::mutex> lock(testingMu);
    if (!rendererOverride.program.empty()) {
      child.program = rendererOverride.program;
      child.args = rendererOverride.args;
      child.args.push_back(docx);
      child.args.push_back(outDir);
    }
    child.timeLimit = timeLimitOverride.count() > 0 ? timeLimitOverride : kRenderTimeLimit;
  }
  if (child.program.empty()) {
    RendererCommand cmd = rendererCommand(docx, outDir);
    if (cmd.program.empty()) return Error::New("渲染失败: 无法确定程序自身的路径");
    child.program = cmd.program;
    child.args = cmd.args;
  }
  child.newSession = true;

  ChildOutcome outcome = runChild(child);
  if (outcome.timedOut)
    return Error::New("渲染超时(" + formatDuration(child.timeLimit) + ")" +
                      officeText::kRenderTimeoutHint);
  if (outcome.startError)
    return Error::New("渲染失败: " + rendererError(outDir, outcome.startError.message()));
  if (!outcome.succeeded())
    return Error::New("渲染失败: " + rendererError(outDir, exitStatusText(outcome.status)));

  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(outDir, ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() >= 9 && name.rfind("page-", 0) == 0 &&
        name.compare(name.size() - 4, 4, ".png") == 0)
      paths.push_back(entry.path().string());
  }
  if (ec || paths.empty()) {
    paths.clear();
    return Error::New("渲染结果为空");
  }
  std::sort(paths.begin(), paths.end());
  return {};
}

}  // namespace kestrin
