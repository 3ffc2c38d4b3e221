#include "backend/base/datadir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "backend/base/fsutil.h"

namespace kestrin {

namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string besideExecutable() {
  std::string exe = executablePath();
  if (exe.empty()) return "";
  return joinPath(std::filesystem::path(exe).parent_path().string(), "data");
}
}  // namespace

std::string userBaseDir() {
  if (std::string v = env("APPDATA"); !v.empty()) return v;
  if (std::string v = env("XDG_DATA_HOME"); !v.empty()) return v;
  if (std::string home = env("HOME"); !home.empty()) return joinPath(home, ".local/share");
  return "";
}

std::string userDataDir() {
  std::string base = userBaseDir();
  return base.empty() ? "" : joinPath(joinPath(base, "kestrin-ui"), "data");
}

std::string DataDir() {
  if (std::string d = userDataDir(); !d.empty() && pathExists(d)) return d;
  if (std::string d = besideExecutable(); !d.empty() && pathExists(d)) return d;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) != nullptr) {
    std::string d = joinPath(cwd, "data");
    if (pathExists(d)) return d;
  }
  return "";
}

std::string fillTemplatesDir() {
  std::string d = DataDir();
  return d.empty() ? "" : joinPath(d, "fill_templates");
}

std::string llmConfigDir() {
  std::string d = DataDir();
  return d.empty() ? besideExecutable() : d;
}

}  // namespace kestrin
