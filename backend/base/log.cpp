/*
 * Stamps each line with local time and, under one mutex, hands it to the installed sink or writes
 * it with a newline to standard error; setLogSink swaps the sink under that same mutex.
 */
#include "backend/base/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace kestrin {

namespace {
std::mutex& logMutex() {
  static std::mutex mu;
  return mu;
}
LogSink& currentSink() {
  static LogSink sink;
  return sink;
}
}  // namespace

void logLine(const std::string& text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp + text;

  // Only the output step is locked, so concurrent lines come out whole and one at a time.
  std::lock_guard<std::mutex> lock(logMutex());
  if (currentSink()) {
    currentSink()(line);
    return;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

LogSink setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(logMutex());
  LogSink old = std::move(currentSink());
  currentSink() = std::move(sink);
  return old;
}

}  // namespace kestrin
