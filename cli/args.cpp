#include "cli/args.h"

#include <algorithm>

namespace kestrin::cli {

Args::Args(std::vector<std::string> raw) : items_(std::move(raw)) {
  auto dashes = std::find(items_.begin(), items_.end(), "--");
  firstOperand_ = size_t(dashes - items_.begin());
  if (dashes != items_.end()) items_.erase(dashes);
}

bool Args::isOption(size_t i) const {
  return i < firstOperand_ && i < items_.size() && items_[i].size() > 1 && items_[i][0] == '-';
}

}  // namespace kestrin::cli
