// ui_queue.h — the bounded queue through which background tasks hand updates to the
// interface thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace kestrin {

// UIQueue holds up to `capacity` pending updates. Posters wait while it is full, so no update
// is ever dropped while the queue is open; the interface thread takes them out in posting
// order. Safe for concurrent use.
class UIQueue {
 public:
  explicit UIQueue(size_t capacity = 64) : capacity_(capacity) {}

  // post appends update, waiting while the queue is full. The first update after the queue
  // ran empty also calls the wake function, so that the interface thread comes round to
  // drain. After close, post returns at once without queueing.
  void post(std::function<void()> update);

  // take moves the oldest pending update into out and reports whether there was one.
  // It never waits.
  bool take(std::function<void()>& out);

  // hasPending is a cheap, lock-free look used before every event.
  bool hasPending() const { return count_.load(std::memory_order_acquire) > 0; }

  // size returns the number of pending updates.
  size_t size() const { return count_.load(std::memory_order_acquire); }

  // setWake sets the function that post calls to get the interface thread to drain.
  // It runs on the posting thread, under the queue's lock.
  void setWake(std::function<void()> wake);

  // close drops every pending update, releases waiting posters and refuses further ones;
  // the state that owned the queue is going away.
  void close();

 private:
  std::mutex mu_;
  std::condition_variable notFull_;
  std::deque<std::function<void()>> items_;
  const size_t capacity_;
  std::atomic<size_t> count_{0};
  bool closed_ = false;
  bool wakePending_ = false;
  std::function<void()> wake_;
};

}  // namespace kestrin
