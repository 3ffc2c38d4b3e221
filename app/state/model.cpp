#include "app/state/model.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include "app/platform/file_opener.h"
#include "app/platform/fontcheck_linux.h"
#include "app/platform/ui_dialog_linux.h"
#include "backend/base/fsutil.h"
#include "backend/base/log.h"
#include "backend/llm/llm_config.h"
#include "backend/llm/llm_settings.h"
#include "backend/llm/smart_extract.h"
#include "backend/office/wordcom.h"
#include "backend/rules/offline_extract.h"
#include "backend/service.h"

namespace kestrin {

namespace {

#ifdef NDEBUG
std::atomic<bool> gThreadChecks{false};
#else
std::atomic<bool> gThreadChecks{true};
#endif

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// UIPump brings the interface thread round to the queue: it drains before every event that
// the application delivers on that thread, and it receives the wake event that a poster
// sends when the queue was empty, so that an idle window still drains promptly.
class UIPump : public QObject {
 public:
  explicit UIPump(AppState* st) : st_(st) {}

  bool eventFilter(QObject*, QEvent*) override {
    if (st_->uiQueue->hasPending() && !st_->draining) st_->drainUIQueue();
    return false;
  }

  bool event(QEvent* e) override {
    if (e->type() == kWakeEvent) {
      if (!st_->draining) st_->drainUIQueue();
      return true;
    }
    return QObject::event(e);
  }

 private:
  AppState* st_;
};

}  // namespace

void setUIThreadChecks(bool on) { gThreadChecks.store(on); }

void postUpdate(const std::shared_ptr<UIQueue>& queue, std::function<void()> update) {
  queue->post(std::move(update));
}

AppState::AppState() : uiQueue(std::make_shared<UIQueue>(64)), uiThread(std::this_thread::get_id()) {
  auto* app = QCoreApplication::instance();
  if (!app) {
    std::fprintf(stderr, "AppState needs a QApplication on its thread\n");
    std::abort();
  }
  pump = std::make_unique<UIPump>(this);
  QObject* target = pump.get();
  uiQueue->setWake([target] { QCoreApplication::postEvent(target, new QEvent(kWakeEvent)); });
  app->installEventFilter(pump.get());

  dialogs.open = OpenFileDialog;
  dialogs.save = SaveFileDialog;
  dialogs.folder = FolderDialog;
  openURL = openFileURL;
  services.isFontInstalled = isFontInstalled;
  services.isWordAvailable = [] { return IsWordAvailable(); };
  services.saveLLMSettings = SaveUserLLMConfig;
  services.previewPages = renderPreviewPages;
  services.exportPDF = [](const std::string& id, FieldValues& values, std::string& pdf,
                          bool autoBlankLines) {
    return ExportPDF(id, values, pdf, autoBlankLines);
  };
  services.exportOFD = [](const std::string& id, FieldValues& values, std::string& ofd,
                          bool autoBlankLines) {
    return ExportOFD(id, values, ofd, autoBlankLines);
  };
  services.smartExtract = SmartExtract;
  services.offlineExtract = OfflineExtract;
  services.fillAndExport = [](const std::string& id, FieldValues& values, const std::string& path,
                              bool autoBlankLines) {
    return FillAndExport(id, values, path, /*preview=*/false, autoBlankLines);
  };
  services.runBatch = RunBatch;
  aiKey.mask.assign(1, '*');
}

std::unique_ptr<AppState> NewAppState() {
  auto st = std::make_unique<AppState>();
  st->templates = fillTemplates();
  st->tmplOptionClicks.resize(st->templates.size() + 1);
  st->ads = publicAds(llmConfig().Ads);
  st->prefillAI();
  st->followModelSettings();
  st->productClicks.resize(st->ads.Products.size());
  return st;
}

void AppState::prefillAI() {
  checkUIThread("prefillAI");
  const LLMSettings s = activeLLMSettings();
  aiModel.setText(s.Model);
  aiBase.setText(s.BaseURL);
  aiKey.setText(s.APIKey);
}

void AppState::followModelSettings() {
  checkUIThread("followModelSettings");
  offlineExtract = !modelConfigured(activeLLMSettings());
}

AppState::~AppState() {
  // Closing first stops the wake events; the pump's destruction then drops any that are
  // still on their way and cancels the timers that target it.
  uiQueue->close();
  pump.reset();
}

void AppState::checkUIThread(const char* where) const {
  if (!gThreadChecks.load(std::memory_order_relaxed)) return;
  if (std::this_thread::get_id() == uiThread) return;
  std::fprintf(stderr, "AppState 在界面线程之外被修改: %s\n", where);
  std::fflush(stderr);
  std::abort();
}

void AppState::safeUpdate(std::function<void()> update) {
  // On the interface thread a full queue would wait for a drain that only this thread can do.
  if (gThreadChecks.load(std::memory_order_relaxed) && std::this_thread::get_id() == uiThread) {
    std::fprintf(stderr, "safeUpdate 不能在界面线程上调用\n");
    std::fflush(stderr);
    std::abort();
  }
  uiQueue->post(std::move(update));
}

void AppState::drainUIQueue() {
  checkUIThread("drainUIQueue");
  // An update that spins a nested event loop must not have later updates overtake it.
  if (draining) return;
  draining = true;
  std::function<void()> update;
  while (uiQueue->take(update)) {
    update();
    update = nullptr;
    redraw();
  }
  draining = false;
}

void AppState::redraw() {
  if (requestRedraw) requestRedraw();
}

void AppState::runOnUIThreadAfter(std::chrono::milliseconds delay, std::function<void()> fn) {
  QTimer::singleShot(delay, Qt::PreciseTimer, pump.get(), [this, fn = std::move(fn)] {
    fn();
    redraw();
  });
}

void AppState::setBusy(bool on, const std::string& text) {
  checkUIThread("setBusy");
  if (on) {
    busy = true;
    busyText = text;
    busyShownAt = std::chrono::steady_clock::now();
    return;
  }
  if (busy) {
    finishBusy();
    return;
  }
  if (pendingPreviewFields) {
    pendingPreviewFields.reset();
    kickPreview();
  }
}

// finishBusy ends the busy phase once its minimum display time has run out, and otherwise
// comes back when it has.
void AppState::finishBusy() {
  checkUIThread("finishBusy");
  if (!busy) return;
  auto shown = std::chrono::steady_clock::now() - busyShownAt;
  if (shown < timing.busyMinimum) {
    // A timer may fire a little early; the overlay's minimum is a promise.
    auto rest = std::chrono::ceil<std::chrono::milliseconds>(timing.busyMinimum - shown);
    runOnUIThreadAfter(rest, [this] { finishBusy(); });
    return;
  }
  busy = false;
  busyText.clear();
  if (pendingPreviewFields) {
    pendingPreviewFields.reset();
    kickPreview();
  }
}

void AppState::setPreviewStatus(const std::string& text, const std::string& kind) {
  checkUIThread("setPreviewStatus");
  exportedPath.clear();
  previewStatus = text;
  previewKind = kind;
  if (kind == kStatusOK && !text.empty()) {
    uint64_t seq = ++previewStatusSeq;
    runOnUIThreadAfter(timing.okStatusLifetime, [this, seq] {
      if (previewStatusSeq != seq) return;
      previewStatus.clear();
      previewKind.clear();
    });
  }
}

void AppState::setExportOutcome(const std::string& path) {
  checkUIThread("setExportOutcome");
  // Not cleared after a while as other good news is: the links are there to be used.
  previewStatus = "已导出：" + baseName(path);
  previewKind = kStatusOK;
  ++previewStatusSeq;
  exportedPath = path;
}

void AppState::setExtractStatus(const std::string& text, const std::string& kind) {
  checkUIThread("setExtractStatus");
  extractStatus = text;
  extractKind = kind;
}

}  // namespace kestrin
