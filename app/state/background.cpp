#include "app/state/background.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "backend/base/log.h"

namespace kestrin {

namespace {

// The count lives for the whole process and is never destroyed: a task may end while the
// process is going down.
struct TaskCount {
  std::mutex mu;
  std::condition_variable ended;
  int running = 0;
};

TaskCount& tasks() {
  static TaskCount* count = new TaskCount();
  return *count;
}

}  // namespace

void runInBackground(std::function<void()> fn) {
  TaskCount& count = tasks();
  {
    std::lock_guard<std::mutex> lock(count.mu);
    ++count.running;
  }
  std::thread([fn = std::move(fn), &count]() mutable {
    fn();
    // What the task captured goes before it counts as ended.
    fn = nullptr;
    std::lock_guard<std::mutex> lock(count.mu);
    --count.running;
    count.ended.notify_all();
  }).detach();
}

int backgroundTasksRunning() {
  TaskCount& count = tasks();
  std::lock_guard<std::mutex> lock(count.mu);
  return count.running;
}

bool waitForBackgroundTasks(std::chrono::milliseconds limit) {
  TaskCount& count = tasks();
  std::unique_lock<std::mutex> lock(count.mu);
  return count.ended.wait_for(lock, limit, [&] { return count.running == 0; });
}

int endDesktopProcess(std::chrono::milliseconds limit) {
  if (waitForBackgroundTasks(limit)) return 0;
  logLine("[ui] 关闭时仍有 " + std::to_string(backgroundTasksRunning()) +
          " 个后台任务未结束，直接退出");
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace kestrin
