// When previews start and what their results do to the state. The renderer here is a stand-in
// that the test holds back and releases, so that the scheduling itself is what is tested;
// the office-labelled tests render for real.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/state/model.h"
#include "tests/app/app_env.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::processEventsFor;
using test::waitUntil;

// HeldRenderer counts renders, keeps the field values each was given, and lets a render
// finish only once the test has released it.
struct HeldRenderer {
  // mu guards every field below; they are written by render calls on their own threads and read by
  // the test thread.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<FieldValues> seen;
  std::vector<std::string> templates;  // the template of each render
  std::vector<Clock::time_point> startedAt;
  // Render number index (counted from 0) may finish once released > index, so each release() lets
  // exactly one more render through, in the order they started.
  int released = 0;
  int active = 0;
  bool hold = true;
  // The error every render returns once it is let through.
  Error result;
  // PNG byte blocks that each render hands to its page sink after it is let through.
  std::vector<std::string> pages;
  std::vector<bool> autoBlank;  // whether each render was to compute 空行
  LayoutFindings findings;      // what every render reports beside its pages

  void install(AppState& st) {
    // Everything a render is given is recorded before it waits, so calls() counts a render as soon
    // as it starts, even while it is held.
    st.services.previewPages = [this](const std::string& id, FieldValues& fields,
                                      bool autoBlankLines, const PreviewPageSink& onPage,
                                      LayoutFindings& found) {
      std::unique_lock<std::mutex> lock(mu);
      const int index = static_cast<int>(seen.size());
      ++active;
      seen.push_back(fields);
      autoBlank.push_back(autoBlankLines);
      found = findings;
      templates.push_back(id);
      startedAt.push_back(Clock::now());
      cv.notify_all();
      // With hold off, renders pass straight through without waiting for release().
      cv.wait(lock, [&] { return !hold || released > index; });
      test::sendPages(pages, onPage);
      Error err = result;
      // active drops before the notify so that the destructor, waiting for zero, sees the render
      // has left.
      --active;
      cv.notify_all();
      return err;
    };
  }
  int calls() {
    std::lock_guard<std::mutex> lock(mu);
    return static_cast<int>(seen.size());
  }
  void release() {
    std::lock_guard<std::mutex> lock(mu);
    ++released;
    cv.notify_all();
  }
  void letAllThrough() {
    std::lock_guard<std::mutex> lock(mu);
    hold = false;
    cv.notify_all();
  }
  // The render tasks must be out of this object before it goes.
  ~HeldRenderer() {
    // The render lambda captures this, so all holds are lifted and the destructor waits until no
    // render is inside; otherwise a held render would wake on a destroyed mutex.
    std::unique_lock<std::mutex> lock(mu);
    hold = false;
    cv.notify_all();
    cv.wait(lock, [&] { return active == 0; });
  }
};

QImage whitePage(int w = 40, int h = 56) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

// A state with one template of two fields selected, the office check answered yes, and the
// font check answering "installed".
std::unique_ptr<AppState> readyState(HeldRenderer& r) {
  // The office check is marked done and successful, so kickPreview neither waits for it nor
  // refuses.
  auto st = NewAppState();
  st->selected = "02.函件";
  st->fields = {"标题", "正文"};
  st->editors["标题"].setText("t");
  st->editors["正文"].multiLine = true;
  st->wordChecked = st->wordAvailable = true;
  st->services.isFontInstalled = [](const std::string&) { return true; };
  // By default each render delivers one white page.
  r.pages = {test::pngBytes(whitePage())};
  r.install(*st);
  return st;
}

// Each edit makes detectFieldsChange return true once, and a second call with no change returns
// false; the render starts at least 1 s after the last edit because the first preview of a session
// waits 1 s.
TEST(PreviewSchedule, FiveChangesHalfASecondApartStartOneRender) {
  HeldRenderer r;
  r.hold = false;
  auto st = readyState(r);
  Clock::time_point last;
  for (int i = 0; i < 5; ++i) {
    st->editors["标题"].text += "字";
    last = Clock::now();
    EXPECT_TRUE(st->detectFieldsChange());
    EXPECT_FALSE(st->detectFieldsChange()) << "an unchanged key schedules nothing";
    // No events run while the user types, so the earlier timers all come due together
    // afterwards; only the last one may start a render.
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(waitUntil([&] { return r.calls() == 1 && !st->previewRendering; }));
  processEventsFor(1500ms);
  ASSERT_EQ(r.calls(), 1);
  EXPECT_GE(r.startedAt[0] - last, 1s);
  // One render carries all five edits: "t" followed by five 字.
  EXPECT_EQ(r.seen[0].at("标题"), "t字字字字字");
  EXPECT_EQ(st->previewStatus, "预览已更新");
}

// A request made while a render runs is kept as pending fields, each later request replacing the
// last, so releasing the first render starts one more with 第三 and no third.
TEST(PreviewSchedule, ChangesDuringARenderLeadToExactlyOneMoreWithTheLatestValues) {
  HeldRenderer r;
  auto st = readyState(r);
  st->kickPreview();
  ASSERT_TRUE(st->previewRendering);
  EXPECT_EQ(st->previewStatus, "正在渲染真实版面…");
  EXPECT_EQ(st->previewKind, kStatusBusy);
  ASSERT_TRUE(waitUntil([&] { return r.calls() == 1; }));

  st->editors["标题"].text = "第二";
  st->kickPreview();
  st->editors["标题"].text = "第三";
  st->kickPreview();
  st->previewAsyncWithFields(st->collectFields());  // refused: a render is running
  ASSERT_TRUE(st->pendingPreviewFields);

  r.release();
  ASSERT_TRUE(waitUntil([&] { return r.calls() == 2; }));
  EXPECT_FALSE(st->pendingPreviewFields);
  EXPECT_EQ(r.seen[1].at("标题"), "第三");
  r.release();
  ASSERT_TRUE(waitUntil([&] { return !st->previewRendering; }));
  processEventsFor(300ms);
  EXPECT_EQ(r.calls(), 2);
}

// While busy, the request is only kept pending; it runs once the overlay has been shown its
// minimum time, with the fields as they are then rather than when asked.
TEST(PreviewSchedule, ARequestDuringABusyPhaseRunsWhenTheOverlayGoesWithThatMomentsValues) {
  HeldRenderer r;
  r.hold = false;
  auto st = readyState(r);
  st->setBusy(true, "正在导出 Word…");
  st->kickPreview();
  EXPECT_TRUE(st->pendingPreviewFields);
  EXPECT_EQ(r.calls(), 0);
  st->editors["标题"].text = "导出后";
  st->setBusy(false);  // the overlay's second is not over yet
  processEventsFor(100ms);
  // The check only holds if the 100 ms of events ended before the overlay's second was up, which a
  // loaded machine may miss.
  if (Clock::now() - st->busyShownAt < 900ms) {
    EXPECT_EQ(r.calls(), 0);
  }
  ASSERT_TRUE(waitUntil([&] { return r.calls() == 1; }));
  EXPECT_FALSE(st->busy);
  EXPECT_EQ(r.seen[0].at("标题"), "导出后");
}

// A render that finishes while busy leaves the request pending until setBusy(false).
TEST(PreviewSchedule, ARenderEndingDuringABusyPhaseLeavesTheRequestForTheEndOfIt) {
  HeldRenderer r;
  auto st = readyState(r);
  st->kickPreview();
  ASSERT_TRUE(waitUntil([&] { return r.calls() == 1; }));
  st->setBusy(true, "正在导出 PDF…");
  st->kickPreview();
  r.release();
  ASSERT_TRUE(waitUntil([&] { return !st->previewRendering; }));
  EXPECT_TRUE(st->pendingPreviewFields) << "busy: the request waits for the overlay to go";
  r.letAllThrough();
  // With no minimum, ending the busy phase starts the waiting request at once.
  st->timing.busyMinimum = 0ms;
  st->setBusy(false);
  ASSERT_TRUE(waitUntil([&] { return r.calls() == 2; }));
}

// Without the office suite the request ends in an error status and no render is started.
TEST(PreviewSchedule, WithoutTheOfficeSuiteNothingIsRendered) {
  HeldRenderer r;
  auto st = readyState(r);
  st->wordAvailable = false;
  st->kickPreview();
  EXPECT_EQ(st->previewStatus, "真实预览需本机安装 LibreOffice");
  EXPECT_EQ(st->previewKind, kStatusErr);
  EXPECT_FALSE(st->previewRendering);
  processEventsFor(100ms);
  EXPECT_EQ(r.calls(), 0);
}

// With no template selected neither call sets any flag or status.
TEST(PreviewSchedule, NothingHappensWithoutATemplate) {
  HeldRenderer r;
  auto st = readyState(r);
  st->selected.clear();
  st->kickPreview();
  st->previewAsyncWithFields({});
  EXPECT_FALSE(st->previewRendering);
  EXPECT_FALSE(st->pendingPreview);
  EXPECT_TRUE(st->previewStatus.empty());
}

// A request made before the office check answers waits as pendingPreview and runs once the answer
// is yes.
TEST(PreviewSchedule, ARequestBeforeTheOfficeCheckRunsWhenItAnswers) {
  HeldRenderer r;
  r.hold = false;
  auto st = readyState(r);
  st->wordChecked = st->wordAvailable = false;
  std::atomic<bool> answer{false};
  // The check blocks until the test sets answer, so the request is certain to come before the
  // check answers.
  st->services.isWordAvailable = [&] {
    while (!answer.load()) std::this_thread::sleep_for(5ms);
    return true;
  };
  st->checkWordAtStartAsync();
  st->kickPreview();
  EXPECT_TRUE(st->pendingPreview);
  processEventsFor(100ms);
  EXPECT_EQ(r.calls(), 0);
  answer = true;
  ASSERT_TRUE(waitUntil([&] { return r.calls() == 1; }));
  EXPECT_TRUE(st->wordChecked);
  EXPECT_TRUE(st->wordAvailable);
  EXPECT_FALSE(st->pendingPreview);
  EXPECT_FALSE(st->showWordHint) << "the start-up check never shows the hint";
}

// The status keeps only what comes before the first \n or \r\n of the error; an empty decode
// counts as failure; and either way the old page and pan stay.
TEST(PreviewResult, FailuresShowOneLineAndKeepTheOldPages) {
  struct Case {
    const char* name;
    Error err;
    std::vector<std::string> pages;
    const char* want;
  };
  const Case cases[] = {
      {"multi-line error", Error::New("渲染失败: exit status 1\n第二行\n第三行"), {},
       "预览失败: 渲染失败: exit status 1"},
      {"CRLF error", Error::New("填充失败: x\r\ny"), {}, "预览失败: 填充失败: x"},
      {"no page decodes", Error(), {"garbage", ""}, "预览结果为空"},
  };
  for (const auto& c : cases) {
    HeldRenderer r;
    r.hold = false;
    auto st = readyState(r);
    st->previewPages = {whitePage(10, 10)};
    st->previewOffsetX = -30;
    r.result = c.err;
    r.pages = c.pages;
    st->kickPreview();
    ASSERT_TRUE(waitUntil([&] { return !st->previewRendering; })) << c.name;
    EXPECT_EQ(st->previewStatus, c.want) << c.name;
    EXPECT_EQ(st->previewKind, kStatusErr) << c.name;
    ASSERT_EQ(st->previewPages.size(), 1u) << c.name;
    EXPECT_EQ(st->previewPages[0].width(), 10) << c.name;
    EXPECT_EQ(st->previewOffsetX, -30) << c.name;
  }
}

// The broken block is dropped and two pages remain; new pages reset the pan and empty the scaled
// cache, and a face reported as not installed fills fontSubstitutes.
TEST(PreviewResult, NewPagesResetThePanAndCheckTheFont) {
  HeldRenderer r;
  r.hold = false;
  auto st = readyState(r);
  st->timing.okStatusLifetime = 300ms;
  st->services.isFontInstalled = [](const std::string& face) { return face != "方正小标宋简体"; };
  st->previewOffsetX = -30;
  st->previewScaled = {ScaledPage{whitePage(), QSize(40, 56), QRect(0, 0, 40, 56)}};
  st->scaledForN = 1;
  r.pages = {test::pngBytes(whitePage(20, 28)), "broken", test::pngBytes(whitePage(20, 28))};
  st->kickPreview();
  ASSERT_TRUE(waitUntil([&] { return !st->fontSubstitutes.empty(); }));
  EXPECT_EQ(st->previewPages.size(), 2u);
  EXPECT_EQ(st->previewOffsetX, 0);
  EXPECT_TRUE(st->previewScaled.empty());
  EXPECT_EQ(st->scaledForN, 0);
  EXPECT_EQ(st->previewKind, kStatusOK);
  // With okStatusLifetime at 300 ms the success status clears soon after.
  EXPECT_TRUE(waitUntil([&] { return st->previewStatus.empty(); }));
}

TEST(PreviewSchedule, ThePauseFollowsTheLastLayout) {
  struct Case {
    const char* name;
    std::chrono::milliseconds layout;  // how long the stand-in render takes
    bool fails;
    std::chrono::milliseconds lo, hi;  // the pause before the next preview
    std::optional<std::chrono::milliseconds> engine = {};  // the layout time it reports
  };
  // The pause is twice the layout time, clamped between 250 ms and 1 s: 0 ms gives 250 ms, 700 ms
  // gives 1 s, and an engine-reported 150 ms gives 300 ms whatever the wall time; a failure gives
  // 1 s, and the 200 ms case allows up to 600 ms for overhead.
  const Case cases[] = {
      {"a fast layout waits the least", 0ms, false, 250ms, 250ms},
      {"twice a middling layout", 200ms, false, 400ms, 600ms},
      {"a slow layout waits the most", 700ms, false, 1s, 1s},
      {"a failure waits the most", 0ms, true, 1s, 1s},
      {"the engine's layout counts, not the drawing", 700ms, false, 300ms, 300ms, 150ms},
  };
  for (const auto& c : cases) {
    HeldRenderer r;
    auto st = readyState(r);
    EXPECT_EQ(st->previewDelay(), 1s) << c.name << ": the first preview of a session";
    std::atomic<int> calls{0};
    // Written on the render's thread; read only once the result is in, when no render is running.
    std::vector<Clock::time_point> started;  // read once the result is in
    st->services.previewPages = [&](const std::string&, FieldValues&, bool,
                                    const PreviewPageSink& onPage, LayoutFindings& found) {
      started.push_back(Clock::now());
      ++calls;
      std::this_thread::sleep_for(c.layout);
      // Left empty unless the case gives an engine time, so the pause then comes from the measured
      // duration.
      found.layoutTime = c.engine;
      if (c.fails) return Error::New("排版失败");
      onPage(0, 1, whitePage());
      return Error();
    };
    st->kickPreview();
    ASSERT_TRUE(waitUntil([&] { return calls == 1 && !st->previewRendering; })) << c.name;
    EXPECT_GE(st->previewDelay(), c.lo) << c.name;
    EXPECT_LE(st->previewDelay(), c.hi) << c.name;

    // The next change waits exactly that pause.
    const auto pause = st->previewDelay();
    st->editors["标题"].text += "字";
    const auto changed = Clock::now();
    ASSERT_TRUE(st->detectFieldsChange());
    ASSERT_TRUE(waitUntil([&] { return calls == 2 && !st->previewRendering; })) << c.name;
    // The next render may start no earlier than the pause after the change.
    EXPECT_GE(started[1] - changed, pause) << c.name;
    // Late only by a loaded machine's scheduling.
    EXPECT_LT(started[1] - changed, pause + 300ms) << c.name;
  }
}

// An empty result counts as failure and brings the 1 s pause back, and the next good render
// returns it to 250 ms.
TEST(PreviewSchedule, AFailureAfterAFastLayoutBringsTheFullPauseBack) {
  HeldRenderer r;
  r.hold = false;
  auto st = readyState(r);
  st->kickPreview();
  ASSERT_TRUE(waitUntil([&] { return r.calls() == 1 && !st->previewRendering; }));
  EXPECT_EQ(st->previewDelay(), 250ms);
  r.pages = {"not a png"};  // no page decodes: the result is empty
  st->kickPreview();
  ASSERT_TRUE(waitUntil([&] { return r.calls() == 2 && !st->previewRendering; }));
  EXPECT_EQ(st->previewStatus, "预览结果为空");
  EXPECT_EQ(st->previewDelay(), 1s);
  r.pages = {test::pngBytes(whitePage())};
  st->kickPreview();
  ASSERT_TRUE(waitUntil([&] { return r.calls() == 3 && !st->previewRendering; }));
  EXPECT_EQ(st->previewDelay(), 250ms);
}

// clearPreview empties pages, status and the pending request but cannot stop the running render;
// its pages still arrive, and the request cleared before it never runs.
TEST(PreviewResult, ClearingDuringARenderStillTakesItsResult) {
  HeldRenderer r;
  auto st = readyState(r);
  st->previewPages = {whitePage()};
  st->kickPreview();
  ASSERT_TRUE(waitUntil([&] { return r.calls() == 1; }));
  st->kickPreview();
  st->clearPreview();
  EXPECT_TRUE(st->previewPages.empty());
  EXPECT_TRUE(st->previewStatus.empty());
  EXPECT_FALSE(st->pendingPreviewFields);
  EXPECT_TRUE(st->previewRendering);
  r.release();
  ASSERT_TRUE(waitUntil([&] { return !st->previewRendering; }));
  EXPECT_EQ(st->previewPages.size(), 1u);
  processEventsFor(200ms);
  EXPECT_EQ(r.calls(), 1);
}

// A render of the old template finishing after the switch shows nothing, and the new template gets
// its own render, whether its timer fires before or after the old render ends.
TEST(PreviewResult, PagesOfATemplateLeftBehindAreDroppedAndTheCurrentOneIsRendered) {
  struct Case {
    const char* name;
    std::chrono::milliseconds delay;  // stillness before the new template's own render
    bool timerFirst;                  // its timer fires while the old render still runs
  };
  const Case cases[] = {
      {"the old render ends first", 1s, false},
      {"the new template asks while the old one renders", 10ms, true},
  };
  for (const auto& c : cases) {
    test::DataFolder data;
    HeldRenderer r;
    auto st = NewAppState();
    st->wordChecked = st->wordAvailable = true;
    st->services.isFontInstalled = [](const std::string&) { return true; };
    // A 10 ms delay lets the new template's timer fire while the old render is still held, making
    // its request pending.
    st->timing.previewDelay = c.delay;
    r.pages = {test::pngBytes(whitePage(30, 42))};
    r.install(*st);
    st->selectTemplate("02.函件");
    st->kickPreview();
    ASSERT_TRUE(waitUntil([&] { return r.calls() == 1; })) << c.name;

    st->selectTemplate("03.公告通知");
    ASSERT_TRUE(st->detectFieldsChange()) << c.name;  // the frame's change detection
    if (c.timerFirst) {
      ASSERT_TRUE(waitUntil([&] { return st->pendingPreviewFields.has_value(); })) << c.name;
    }
    r.release();
    if (!c.timerFirst) {
      ASSERT_TRUE(waitUntil([&] { return !st->previewRendering; })) << c.name;
    } else {
      ASSERT_TRUE(waitUntil([&] { return r.calls() == 2; })) << c.name;
    }
    EXPECT_TRUE(st->previewPages.empty()) << c.name << ": the old template's pages are not shown";
    EXPECT_NE(st->previewStatus, "预览已更新") << c.name;

    ASSERT_TRUE(waitUntil([&] { return r.calls() == 2; })) << c.name;
    r.release();
    ASSERT_TRUE(waitUntil([&] { return st->previewStatus == "预览已更新"; })) << c.name;
    EXPECT_EQ(st->previewPages.size(), 1u) << c.name;
    // templates is written from the render threads, so it is read under the lock.
    std::lock_guard<std::mutex> lock(r.mu);
    EXPECT_EQ(r.templates, (std::vector<std::string>{"02.函件", "03.公告通知"})) << c.name;
  }
}

// The \r before \n is dropped as well; a string with no break comes back whole, and a leading
// break gives an empty line.
TEST(FirstLine, CutsAtTheFirstBreak) {
  EXPECT_EQ(firstLine("a\nb"), "a");
  EXPECT_EQ(firstLine("a\r\nb"), "a");
  EXPECT_EQ(firstLine("abc"), "abc");
  EXPECT_EQ(firstLine("\nb"), "");
}

}  // namespace
}  // namespace kestrin
