#include "cli/json_out.h"

#include <cstdio>

#include "cli/commands.h"

namespace kestrin::cli {

namespace {

int flushed() { return std::fflush(stdout) == 0 ? 0 : failure("写入标准输出失败"); }

}  // namespace

int printLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return flushed();
}

int printJSON(const nlohmann::json& value) {
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return flushed();
}

}  // namespace kestrin::cli
