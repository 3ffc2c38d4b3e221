// The state record's own protocols: the interface queue, the busy overlay's minimum time and
// the self-clearing preview status.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "app/state/model.h"
#include "backend/llm/llm_config.h"
#include "backend/llm/llm_settings.h"
#include "tests/app/app_env.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::processEventsFor;
using test::waitUntil;

TEST(NewAppState, StartsWithCatalogueChoicesAndSwitchesOn) {
  auto st = NewAppState();
  EXPECT_EQ(st->tmplOptionClicks.size(), st->templates.size() + 1);
  EXPECT_TRUE(st->autoDetect);
  EXPECT_TRUE(st->aiPersist);
  EXPECT_FLOAT_EQ(st->previewZoom, 1.0f);
  EXPECT_TRUE(st->selected.empty());
  EXPECT_FALSE(st->busy);
  EXPECT_EQ(st->productClicks.size(), st->ads.Products.size());
}

TEST(NewAppState, TakesCatalogueAdsAndActiveModelSettings) {
  test::DataFolder data;
  setActiveLLMSettings({"deepseek-chat", "https://api.example.com/v1", "sk-test"});
  auto st = NewAppState();
  ASSERT_EQ(st->templates.size(), 4u);
  EXPECT_EQ(st->templates[1].ID, "02.函件");
  EXPECT_EQ(st->tmplOptionClicks.size(), 5u);
  EXPECT_TRUE(st->ads.Enabled);
  EXPECT_EQ(st->ads.Products.size(), llmConfig().Ads.Products.size());
  EXPECT_FALSE(st->ads.Products.empty());
  EXPECT_EQ(st->productClicks.size(), st->ads.Products.size());
  EXPECT_EQ(st->aiModel.text, "deepseek-chat");
  EXPECT_EQ(st->aiBase.text, "https://api.example.com/v1");
  EXPECT_EQ(st->aiKey.text, "sk-test");
  EXPECT_EQ(st->aiKey.mask, "*");
  setActiveLLMSettings({});
}

TEST(UIQueue, BurstOf65RunsInOrderAndTheLastPosterWaits) {
  auto st = NewAppState();
  std::vector<int> ran;
  std::atomic<int> posted{0};
  std::thread poster([&] {
    for (int i = 0; i < 65; ++i) {
      st->safeUpdate([&ran, i] { ran.push_back(i); });
      posted.fetch_add(1);
    }
  });
  // Without a drain the queue fills at 64 and the 65th poster has to wait.
  auto deadline = Clock::now() + 20s;
  while (posted.load() < 64 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(posted.load(), 64);
  EXPECT_EQ(st->uiQueue->size(), 64u);
  EXPECT_TRUE(ran.empty());

  st->drainUIQueue();
  poster.join();
  st->drainUIQueue();
  ASSERT_EQ(ran.size(), 65u);
  for (int i = 0; i < 65; ++i) EXPECT_EQ(ran[i], i);
}

// Probe records, when it receives an event, whether the posted update had already run.
struct Probe : QObject {
  const bool* flag = nullptr;
  int seen = -1;
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    seen = *flag ? 1 : 0;
    return true;
  }
};

TEST(UIQueue, UpdatesRunBeforeTheNextEventAndAskForRedraw) {
  auto st = NewAppState();
  int redraws = 0;
  st->requestRedraw = [&] { ++redraws; };
  bool applied = false;
  std::thread([&] {
    st->safeUpdate([&] { applied = true; });
    st->safeUpdate([] {});
  }).join();

  Probe probe;
  probe.flag = &applied;
  QEvent e(QEvent::User);
  QCoreApplication::sendEvent(&probe, &e);
  EXPECT_EQ(probe.seen, 1) << "the event was handled before the pending update ran";
  EXPECT_EQ(redraws, 2);
}

TEST(UIQueue, AnIdleWindowIsWokenByThePost) {
  auto st = NewAppState();
  std::atomic<bool> applied{false};
  std::thread([&] { st->safeUpdate([&] { applied = true; }); }).join();
  // Nothing else is pending: only the poster's wake event can bring the drain.
  EXPECT_TRUE(waitUntil([&] { return applied.load(); }, 5s));
}

TEST(UIQueue, UpdatesOfADestroyedStateAreDroppedAndPostersReleased) {
  auto st = NewAppState();
  auto queue = st->uiQueue;
  std::atomic<int> ran{0};
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) postUpdate(queue, [&] { ran++; });
  });
  while (queue->size() < 64) std::this_thread::sleep_for(1ms);
  st.reset();  // a poster is waiting for room; closing must release it
  poster.join();
  processEventsFor(50ms);
  EXPECT_EQ(ran.load(), 0);
}

TEST(SetBusy, AShortPhaseKeepsTheOverlayForOneSecond) {
  auto st = NewAppState();
  st->setBusy(true, "正在导出 Word…");
  EXPECT_TRUE(st->busy);
  EXPECT_EQ(st->busyText, "正在导出 Word…");
  const auto shown = st->busyShownAt;
  processEventsFor(200ms);
  st->setBusy(false);
  // (A machine so loaded that the phase outlasted the second has nothing to hold back.)
  if (Clock::now() - shown < 900ms) {
    EXPECT_TRUE(st->busy) << "the overlay must not go before its second is over";
  }

  ASSERT_TRUE(waitUntil([&] { return !st->busy; }, 20s));
  EXPECT_GE(Clock::now() - shown, 1s);
  EXPECT_TRUE(st->busyText.empty());
}

TEST(SetBusy, ALongPhaseEndsAtOnce) {
  auto st = NewAppState();
  st->timing.busyMinimum = 300ms;  // stands for the second; the phase outlasts it
  st->setBusy(true, "正在智能抽取…");
  std::this_thread::sleep_for(400ms);
  st->setBusy(false);
  EXPECT_FALSE(st->busy);
  EXPECT_TRUE(st->busyText.empty());
}

TEST(PreviewStatus, OkClearsAfterTwoSecondsAndALaterOkGetsItsOwnTwo) {
  auto st = NewAppState();
  st->setPreviewStatus("预览已更新", kStatusOK);
  // No events run meanwhile, so the first timer cannot fire before the second status is set.
  std::this_thread::sleep_for(1500ms);
  const auto second = Clock::now();
  st->setPreviewStatus("已导出：a.docx", kStatusOK);
  ASSERT_TRUE(waitUntil([&] { return st->previewStatus.empty(); }, 20s));
  EXPECT_GE(Clock::now() - second, 2s);
  EXPECT_TRUE(st->previewKind.empty());
}

TEST(PreviewStatus, ErrStaysUnlessAnOkTimerIsRunning) {
  auto st = NewAppState();
  st->timing.okStatusLifetime = 200ms;
  st->setPreviewStatus("预览失败: x", kStatusErr);
  processEventsFor(600ms);
  EXPECT_EQ(st->previewStatus, "预览失败: x");
  EXPECT_EQ(st->previewKind, kStatusErr);

  // An error set while an "ok" status is counting down goes together with it.
  st->setPreviewStatus("预览已更新", kStatusOK);
  st->setPreviewStatus("预览失败: y", kStatusErr);
  EXPECT_TRUE(waitUntil([&] { return st->previewStatus.empty(); }, 20s));

  // An empty "ok" status starts no timer.
  uint64_t seq = st->previewStatusSeq;
  st->setPreviewStatus("", kStatusOK);
  EXPECT_EQ(st->previewStatusSeq, seq);
}

TEST(ExtractStatus, StaysUntilReplaced) {
  auto st = NewAppState();
  st->timing.okStatusLifetime = 100ms;
  st->setExtractStatus("已选择：a.txt", kStatusOK);
  processEventsFor(300ms);
  EXPECT_EQ(st->extractStatus, "已选择：a.txt");
  EXPECT_EQ(st->extractKind, kStatusOK);
}

TEST(UIThreadCheckDeathTest, StateChangesOffTheInterfaceThreadStopTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto st = NewAppState();
        std::thread([&] { st->setPreviewStatus("x", kStatusErr); }).join();
      },
      "界面线程之外");
}

}  // namespace
}  // namespace kestrin
