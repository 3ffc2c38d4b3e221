#include "app/state/ui_queue.h"

#include <utility>

namespace kestrin {

void UIQueue::post(std::function<void()> update) {
  std::unique_lock<std::mutex> lock(mu_);
  notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
  if (closed_) return;
  items_.push_back(std::move(update));
  count_.store(items_.size(), std::memory_order_release);
  if (!wakePending_ && wake_) {
    wakePending_ = true;
    wake_();
  }
}

bool UIQueue::take(std::function<void()>& out) {
  std::lock_guard<std::mutex> lock(mu_);
  if (items_.empty()) {
    // The drain has caught up: the next post must wake the interface thread again.
    wakePending_ = false;
    return false;
  }
  out = std::move(items_.front());
  items_.pop_front();
  count_.store(items_.size(), std::memory_order_release);
  notFull_.notify_one();
  return true;
}

void UIQueue::setWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mu_);
  wake_ = std::move(wake);
}

void UIQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    wake_ = nullptr;
    dropped.swap(items_);
    count_.store(0, std::memory_order_release);
  }
  notFull_.notify_all();
  // The closures are destroyed here, outside the lock, since their captures may be large.
}

}  // namespace kestrin
