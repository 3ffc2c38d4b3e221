// The preview following the typing, in the real window with the real office engine: a title is
// typed into the 标题 field one character every 40 ms (a fast typist committing words through
// an input method), and the time from the last keystroke to the new pages on screen is what is
// measured. The counter layouts_per_pause counts the layouts started from the first keystroke
// to the new pages: one is the aim, since the typing is one burst with one pause at its end;
// pause_ms and layout_ms are the pause in force at the end and the last layout's time.
// to_start_ms, render_ms and to_screen_ms split the wait on average: from the last keystroke
// to the render's start (the pause, pause_at_key_ms), the render (layout and drawing), and
// from its end to the pages on screen. first_page_ms is the median time to the new first page,
// the one with the title: of a longer document it goes on screen as soon as it is drawn.
//
// Run: build/bench/bench_preview_typing (the window is offscreen)
// The counter median_ms is the figure to read; it needs a quiet machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>

#include "app/state/background.h"
#include "app/state/model.h"
#include "app/ui/main_window.h"
#include "app/ui/ui_main.h"
#include "app/ui/widgets.h"
#include "backend/office/wordcom.h"
#include "bench/bench_support.h"

namespace {

using namespace kestrin;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kKeyInterval = 40ms;

// pumpFor handles the window's events for the given time.
void pumpFor(std::chrono::milliseconds d) {
  const auto end = Clock::now() + d;
  while (Clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::this_thread::sleep_for(1ms);
  }
}

// pumpUntil handles events until pred holds or the limit passes.
bool pumpUntil(const std::function<bool()>& pred, std::chrono::seconds limit = 60s) {
  const auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// commit types one character as an input method commits it.
void commit(QWidget* editor, const QString& text) {
  QInputMethodEvent ev;
  ev.setCommitString(text);
  QCoreApplication::sendEvent(editor, &ev);
}

// Session is the window over the real back end, with a template chosen and its first preview on
// screen. Every render is counted and the title it showed is kept.
struct Session {
  bench::DataFolder data;
  std::unique_ptr<AppState> st;
  std::unique_ptr<MainWindow> win;
  std::mutex mu;
  std::string lastTitle;        // the title of the last render that ended
  std::atomic<int> started{0};  // renders started
  Clock::time_point renderStart, renderEnd;  // of the last render that ended
  Clock::time_point firstPage;               // when that render's first page was drawn

  bool open(const std::string& id, std::string& why) {
    st = NewAppState();
    win = std::make_unique<MainWindow>();
    win->attach(*st);
    win->resize(1280, 880);
    win->show();
    auto render = st->services.previewPages;
    st->services.previewPages = [this, render](const std::string& id, FieldValues& fields,
                                               bool autoBlank, const PreviewPageSink& onPage,
                                               LayoutFindings& found) {
      ++started;
      const std::string title = fields["标题"];
      const auto began = Clock::now();
      Clock::time_point first;
      Error err = render(id, fields, autoBlank, [&](int index, int count, QImage page) {
        if (index == 0) first = Clock::now();
        onPage(index, count, std::move(page));
      }, found);
      std::lock_guard<std::mutex> lock(mu);
      lastTitle = err ? "" : title;
      renderStart = began;
      renderEnd = Clock::now();
      firstPage = first;
      return err;
    };
    st->checkWordAtStartAsync();
    if (!pumpUntil([&] { return st->wordChecked; }, 120s) || !st->wordAvailable) {
      why = "the office engine could not start";
      return false;
    }
    st->selectTemplate(id);
    // A body of a dozen paragraphs: the document runs on to a second page, its closing block
    // (where it has one) below the signature there.
    std::string body;
    for (int i = 1; i <= 12; ++i)
      body += "第" + std::to_string(i) + "项工作要按照年度计划有序推进，确保各项任务落到实处。\n";
    st->editors["正文"].setText(body);
    win->runFrame();  // the frame's change detection schedules the template's first preview
    if (!pumpUntil([&] { return !st->previewPages.empty() && !st->previewRendering; }, 120s)) {
      why = "the first preview did not come: " + st->previewStatus;
      return false;
    }
    return true;
  }

  QWidget* titleEditor() const {
    EditorField* field = win->screen()->editorFor("标题");
    return field ? field->editorWidget() : nullptr;
  }

  bool shows(const std::string& title) {
    std::lock_guard<std::mutex> lock(mu);
    return lastTitle == title && !st->previewRendering && !st->pendingPreviewFields;
  }

  ~Session() {
    win.reset();
    WaitForOfficeCalls(std::chrono::seconds(8));
    st.reset();
    waitForBackgroundTasks(std::chrono::seconds(10));
  }
};

void BM_TypeTitleToNewPages(benchmark::State& state, const std::string& id) {
  Session s;
  std::string why;
  if (!s.open(id, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  QWidget* editor = s.titleEditor();
  if (!editor) {
    state.SkipWithError("the template has no 标题 field");
    return;
  }
  const QString titles[] = {QStringLiteral("关于商请协助开展安全生产检查的函"),
                            QStringLiteral("关于做好年度预算执行工作的函")};
  int round = 0;
  double layouts = 0, pauses = 0;
  std::vector<double> waits;  // seconds from the last keystroke to the new pages
  std::vector<double> firsts;  // … to the new first page, drawn (it goes on screen at once)
  double startWait = 0, renderTime = 0, showWait = 0;  // the parts of the wait, summed
  double pauseAtKey = 0;  // the pause in force at the last keystroke, summed
  for (auto _ : state) {
    // Start from an empty title whose preview is on screen.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) line->clear();
    if (!pumpUntil([&] { return s.shows(""); })) {
      state.SkipWithError("the preview of the empty title did not come");
      return;
    }
    pumpFor(300ms);
    editor->setFocus();
    const QString title = titles[round++ % 2];
    const int before = s.started.load();
    Clock::time_point last;
    for (QChar c : title) {
      commit(editor, QString(c));
      last = Clock::now();
      pumpFor(kKeyInterval);
    }
    pauseAtKey += double(s.st->previewDelay().count());
    if (!pumpUntil([&] { return s.shows(title.toStdString()); })) {
      state.SkipWithError("the new pages did not come");
      return;
    }
    const std::chrono::duration<double> waited = Clock::now() - last;
    state.SetIterationTime(waited.count());
    waits.push_back(waited.count());
    {
      std::lock_guard<std::mutex> lock(s.mu);
      using Ms = std::chrono::duration<double, std::milli>;
      startWait += Ms(s.renderStart - last).count();
      renderTime += Ms(s.renderEnd - s.renderStart).count();
      showWait += Ms(Clock::now() - s.renderEnd).count();
      firsts.push_back(std::chrono::duration<double>(s.firstPage - last).count());
    }
    layouts += s.started.load() - before;
    pauses += 1;
  }
  state.counters["layouts_per_pause"] = pauses > 0 ? layouts / pauses : 0;
  state.counters["pause_ms"] = double(s.st->previewDelay().count());
  // Where the wait goes, on average: last key to the render's start, the render, its pages on
  // screen.
  if (pauses > 0) {
    state.counters["to_start_ms"] = startWait / pauses;
    state.counters["pause_at_key_ms"] = pauseAtKey / pauses;
    state.counters["render_ms"] = renderTime / pauses;
    state.counters["to_screen_ms"] = showWait / pauses;
  }
  if (s.st->lastLayoutTime) state.counters["layout_ms"] = double(s.st->lastLayoutTime->count());
  if (!waits.empty()) {
    std::sort(waits.begin(), waits.end());
    state.counters["median_ms"] = waits[waits.size() / 2] * 1000;
    state.counters["max_ms"] = waits.back() * 1000;
    std::sort(firsts.begin(), firsts.end());
    state.counters["first_page_ms"] = firsts[firsts.size() / 2] * 1000;
  }
}
// One window for all rounds: the time shown is the mean, median_ms the figure to read.
// A letter has no closing block; a notice has one, placed at the foot by computed blank lines.
BENCHMARK_CAPTURE(BM_TypeTitleToNewPages, letter, std::string("02.函件"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);
BENCHMARK_CAPTURE(BM_TypeTitleToNewPages, notice, std::string("03.公告通知"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

}  // namespace

int main(int argc, char** argv) {
  if (int code = 0; runChildRole(argc, argv, code)) return code;
  cleanupOfficeOnSignals();
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CleanupOfficeProcesses();
  return 0;
}
