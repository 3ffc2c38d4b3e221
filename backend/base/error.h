// error.h — the error value that every fallible operation returns.
#pragma once
#include <string>
#include <utility>

namespace kestrin {

// Error is empty on success; otherwise it carries the message shown to the user, in Chinese.
// A wrapped error keeps its cause's text after ": ", as in "填充失败: 无法打开文件".
class Error {
 public:
  Error() = default;

  // New makes an error with the given message; an empty message is still an error.
  static Error New(std::string message) {
    Error e;
    e.failed_ = true;
    e.message_ = std::move(message);
    return e;
  }

  // Wrap returns "prefix: cause" as a new error, or success when cause is success.
  static Error Wrap(const std::string& prefix, const Error& cause) {
    if (!cause) return {};
    return New(prefix + ": " + cause.message_);
  }

  explicit operator bool() const { return failed_; }
  const std::string& message() const { return message_; }

 private:
  bool failed_ = false;
  std::string message_;
};

}  // namespace kestrin
