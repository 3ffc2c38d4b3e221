// args.h — the arguments of one subcommand. Every subcommand reads them through Args, so "--"
// works the same everywhere: it ends the options, and a file name after it may start with "-".
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace kestrin::cli {

class Args {
 public:
  Args() = default;
  // Args takes the arguments in order; the first "--" is dropped and marks every argument
  // after it as an operand.
  explicit Args(std::vector<std::string> raw);
  Args(char** first, char** last) : Args(std::vector<std::string>(first, last)) {}

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const std::string& operator[](size_t i) const { return items_[i]; }
  std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
  std::vector<std::string>::const_iterator end() const { return items_.end(); }
  const std::vector<std::string>& items() const { return items_; }

  // isOption reports whether argument i is an option: it starts with "-", is not "-" alone
  // (standard input, by convention), and stands before a "--".
  bool isOption(size_t i) const;

  // without returns these arguments less the ones at the given indices, with "--" still
  // ending the options where it did.
  Args without(const std::vector<size_t>& drop) const;

 private:
  std::vector<std::string> items_;
  size_t firstOperand_ = 0;  // items from here on came after "--"
};

}  // namespace kestrin::cli
