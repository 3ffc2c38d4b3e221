// background.h — the desktop program's background tasks: each runs on a thread of its own, and
// the program keeps count of them so that closing can wait for them or abandon them in order.
#pragma once
#include <chrono>
#include <functional>

namespace kestrin {

// runInBackground starts fn on a background task of its own.
void runInBackground(std::function<void()> fn);

// backgroundTasksRunning returns how many tasks started by runInBackground have not ended.
int backgroundTasksRunning();

// waitForBackgroundTasks waits until no such task runs or the limit has passed, and reports
// whether none runs.
bool waitForBackgroundTasks(std::chrono::milliseconds limit);

// endDesktopProcess ends the desktop program with exit code 0 once the window, the office
// processes and the state are dealt with. Tasks that finish within the limit are waited for and
// the process ends normally; tasks still running after it (an extraction waiting for the model
// service) are abandoned: the process ends at once, before any static object that such a task
// may still use is destroyed. It returns only when no task runs, and then returns 0.
int endDesktopProcess(std::chrono::milliseconds limit);

}  // namespace kestrin
