#include "backend/base/datadir.h"

#include <pwd.h>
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

std::string userCacheDir() {
  if (std::string v = env("XDG_CACHE_HOME"); !v.empty()) return v;
  std::string home = env("HOME");
  if (home.empty()) {
    // A service or a CI job may run without HOME; the user database still knows the home.
    char buf[4096];
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && pw.pw_dir)
      home = pw.pw_dir;
  }
  return home.empty() ? "" : joinPath(home, ".cache");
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
