/*
 * Args keeps the arguments with the first "--" removed and remembers where it stood, so isOption
 * and without can still tell options from operands.
 */
#include "cli/args.h"

#include <algorithm>

namespace kestrin::cli {

Args::Args(std::vector<std::string> raw) : items_(std::move(raw)) {
  auto dashes = std::find(items_.begin(), items_.end(), "--");
  // With no "--", firstOperand_ equals the size, so any argument may be an option.
  firstOperand_ = size_t(dashes - items_.begin());
  if (dashes != items_.end()) items_.erase(dashes);
}

bool Args::isOption(size_t i) const {
  return i < firstOperand_ && i < items_.size() && items_[i].size() > 1 && items_[i][0] == '-';
}

Args Args::without(const std::vector<size_t>& drop) const {
  std::vector<std::string> raw;
  raw.reserve(items_.size() + 1);
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i == firstOperand_) raw.push_back("--");
    if (std::find(drop.begin(), drop.end(), i) == drop.end()) raw.push_back(items_[i]);
  }
  return Args(std::move(raw));
}

}  // namespace kestrin::cli
