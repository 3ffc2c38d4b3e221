#include "backend/base/fsutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <vector>

namespace kestrin {

namespace fs = std::filesystem;

Error systemError(const std::string& what, int err) {
  return Error::New(what + ": " + std::strerror(err));
}

namespace {

Error readWhole(const std::string& path, std::string& out, size_t maxBytes, bool regularOnly) {
  out.clear();
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting for ever; the type is
  // checked before anything is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
  if (fd < 0) return systemError("打开文件 " + path + " 失败", errno);
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Error::New("读取文件 " + path + " 失败: 这是一个文件夹");
  }
  if (regularOnly && !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::New("读取文件 " + path + " 失败: 不是普通文件（管道、设备或套接字）");
  }
  if (st.st_size > 0 && size_t(st.st_size) > maxBytes) {
    ::close(fd);
    return Error::New("文件 " + path + " 过大");
  }
  if (st.st_size > 0) out.reserve(size_t(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      out.clear();
      return systemError("读取文件 " + path + " 失败", err);
    }
    if (n == 0) break;
    if (out.size() + size_t(n) > maxBytes) {
      ::close(fd);
      out.clear();
      return Error::New("文件 " + path + " 过大");
    }
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return {};
}

}  // namespace

Error readFile(const std::string& path, std::string& out, size_t maxBytes) {
  return readWhole(path, out, maxBytes, /*regularOnly=*/false);
}

Error readRegularFile(const std::string& path, std::string& out, size_t maxBytes) {
  return readWhole(path, out, maxBytes, /*regularOnly=*/true);
}

namespace {

Error writeAll(int fd, std::string_view bytes, const std::string& path) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("写入文件 " + path + " 失败", errno);
    }
    done += size_t(n);
  }
  return {};
}

std::string randomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s;
  for (int i = 0; i < 10; ++i) s += letters[rng() % (sizeof letters - 1)];
  return s;
}

// openSiblingTemp creates a new hidden file beside target, exclusively, and stores its path
// in tmp; it returns the descriptor, or -1 with errno set. The name does not repeat the
// target's: a target whose name is near the file system's limit of 255 bytes must still get
// a temporary file.
int openSiblingTemp(const fs::path& target, mode_t mode, std::string& tmp) {
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = (dir / (".ks-" + randomSuffix() + ".tmp")).string();
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  return fd;
}

// commitSiblingTemp flushes and closes fd (the temporary file tmp) and renames it over target,
// unless err is already set; whatever fails, the temporary file is gone afterwards.
Error commitSiblingTemp(int fd, const std::string& tmp, const std::string& target, Error err,
                        const std::string& renameWhat) {
  if (!err && ::fsync(fd) != 0) err = systemError("写入文件 " + tmp + " 失败", errno);
  if (::close(fd) != 0 && !err) err = systemError("写入文件 " + tmp + " 失败", errno);
  if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = systemError(renameWhat, errno);
  if (err) ::unlink(tmp.c_str());
  return err;
}

// writeSiblingTemp writes bytes with mode to a new temporary file beside path, flushed to disk
// and closed, and stores its name in tmp. On failure nothing of it is left.
Error writeSiblingTemp(const std::string& path, std::string_view bytes, unsigned mode,
                       std::string& tmp) {
  fs::path target(path);
  int fd = openSiblingTemp(target, mode, tmp);
  if (fd < 0) {
    int openErr = errno;
    fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    return systemError("创建临时文件失败（" + dir.string() + "）", openErr);
  }
  Error err = writeAll(fd, bytes, tmp);
  if (!err && ::fchmod(fd, mode) != 0) err = systemError("设置文件权限失败", errno);
  if (!err && ::fsync(fd) != 0) err = systemError("写入文件 " + tmp + " 失败", errno);
  if (::close(fd) != 0 && !err) err = systemError("写入文件 " + tmp + " 失败", errno);
  if (err) ::unlink(tmp.c_str());
  return err;
}

}  // namespace

Error writeFile(const std::string& path, std::string_view bytes, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return systemError("打开文件 " + path + " 失败", errno);
  Error err = writeAll(fd, bytes, path);
  if (::close(fd) != 0 && !err) err = systemError("写入文件 " + path + " 失败", errno);
  return err;
}

Error writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode) {
  std::string tmp;
  if (Error err = writeSiblingTemp(path, bytes, mode, tmp)) return err;
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Error err = systemError("替换文件 " + path + " 失败", errno);
    ::unlink(tmp.c_str());
    return err;
  }
  return {};
}

Error writeFileNew(const std::string& path, std::string_view bytes, bool& existed, unsigned mode) {
  existed = false;
  std::string tmp;
  if (Error err = writeSiblingTemp(path, bytes, mode, tmp)) return err;
  // The name is taken over only when it is free; a file system that cannot rename that way
  // gets a hard link, which fails on a taken name just the same.
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return {};
  int e = errno;
  if (e == EINVAL || e == ENOSYS || e == ENOTSUP) {
    e = ::link(tmp.c_str(), path.c_str()) == 0 ? 0 : errno;
  }
  ::unlink(tmp.c_str());
  if (e == 0) return {};
  existed = e == EEXIST;
  return existed ? Error::New("文件 " + path + " 已存在") : systemError("写入文件 " + path + " 失败", e);
}

Error writeFileIntoFolder(const std::string& dir, const std::string& name, std::string_view bytes,
                          bool replace, bool& existed, unsigned mode) {
  existed = false;
  const std::string path = joinPath(dir, name);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return Error::New("文件名无效: " + name);
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
    return systemError("创建文件夹 " + dir + " 失败", errno);
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) {
    const int e = errno;
    if (e == ELOOP || e == ENOTDIR) return Error::New("文件夹 " + dir + " 不是普通文件夹（可能是链接）");
    return systemError("打开文件夹 " + dir + " 失败", e);
  }
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = ".ks-" + randomSuffix() + ".tmp";
    fd = ::openat(dfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    Error err = systemError("创建临时文件失败（" + dir + "）", errno);
    ::close(dfd);
    return err;
  }
  Error err = writeAll(fd, bytes, path);
  if (!err && ::fchmod(fd, mode) != 0) err = systemError("设置文件权限失败", errno);
  if (!err && ::fsync(fd) != 0) err = systemError("写入文件 " + path + " 失败", errno);
  if (::close(fd) != 0 && !err) err = systemError("写入文件 " + path + " 失败", errno);
  if (!err && replace) {
    struct stat st{};
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      err = Error::New("写入文件 " + path + " 失败: 同名的是一个文件夹");
    // rename replaces the entry itself: a link at name is replaced, not followed.
    else if (::renameat(dfd, tmp.c_str(), dfd, name.c_str()) != 0)
      err = systemError("替换文件 " + path + " 失败", errno);
    else tmp.clear();
  } else if (!err) {
    int e = ::renameat2(dfd, tmp.c_str(), dfd, name.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (e == EINVAL || e == ENOSYS || e == ENOTSUP)
      e = ::linkat(dfd, tmp.c_str(), dfd, name.c_str(), 0) == 0 ? 0 : errno;
    else if (e == 0) tmp.clear();
    if (e != 0) {
      existed = e == EEXIST;
      err = existed ? Error::New("文件 " + path + " 已存在") : systemError("写入文件 " + path + " 失败", e);
    }
  }
  if (!tmp.empty()) ::unlinkat(dfd, tmp.c_str(), 0);
  if (!err) ::fsync(dfd);  // the new name itself survives a crash
  ::close(dfd);
  return err;
}

Error copyFile(const std::string& src, const std::string& dst) {
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return systemError("打开文件 " + src + " 失败", errno);

  std::error_code ec;
  fs::path target = fs::is_symlink(dst, ec) ? fs::weakly_canonical(dst, ec) : fs::path(dst);
  if (ec) target = dst;
  // Replacing keeps the old file's permissions, as overwriting it in place would; a new file
  // gets 0666 less the process's mask, applied by open itself.
  bool replacing = false;
  mode_t oldMode = 0;
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0) {
    int bad = S_ISDIR(st.st_mode) ? EISDIR : ::access(target.c_str(), W_OK) != 0 ? errno : 0;
    if (bad) {
      ::close(in);
      return systemError("写入文件 " + target.string() + " 失败", bad);
    }
    replacing = true;
    oldMode = st.st_mode & 07777;
  }

  std::string tmp;
  int out = openSiblingTemp(target, 0666, tmp);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return systemError("写入文件 " + target.string() + " 失败", err);
  }
  Error err;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = systemError("读取文件 " + src + " 失败", errno);
      break;
    }
    if (n == 0) break;
    if ((err = writeAll(out, std::string_view(buf, size_t(n)), tmp))) break;
  }
  ::close(in);
  if (!err && replacing && ::fchmod(out, oldMode) != 0)
    err = systemError("设置文件权限失败", errno);
  return commitSiblingTemp(out, tmp, target.string(), err,
                           "写入文件 " + target.string() + " 失败");
}

Error makeDirs(const std::string& path) {
  // Only the folders made here get mode 0755 (less the process's mask); a folder that is
  // already there keeps its mode, so a private temporary folder stays private.
  if (path.empty()) return Error::New("创建文件夹失败: 路径为空");
  std::vector<fs::path> missing;
  for (fs::path p = fs::path(path).lexically_normal(); !p.empty(); p = p.parent_path()) {
    struct stat st{};
    if (::stat(p.c_str(), &st) == 0) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST)
      return systemError("创建文件夹 " + path + " 失败", errno);
  }
  if (!isDirectory(path)) return Error::New("创建文件夹 " + path + " 失败: 已有同名文件");
  return {};
}

namespace {

// The temporary folders and files of this run that still exist.
std::mutex tempsMu;
std::set<std::string> temps;

void rememberTemp(const std::string& path) {
  std::lock_guard<std::mutex> lock(tempsMu);
  temps.insert(path);
}

std::string tempBase() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  return ec ? std::string("/tmp") : base.string();
}

// ownerPid reads the process id that makeTempDir and makeTempFile put at from in a name
// ("ks-preview-4711-…", "src-4711-…"); 0 when there is none there.
pid_t ownerPid(const std::string& name, size_t from) {
  size_t end = from;
  while (end < name.size() && end - from < 9 &&
         std::isdigit(static_cast<unsigned char>(name[end])))
    ++end;
  if (end == from || end >= name.size() || name[end] != '-') return 0;
  return pid_t(std::stol(name.substr(from, end - from)));
}

}  // namespace

Error makeTempDir(const std::string& prefix, std::string& out) {
  return makeTempDirIn(tempBase(), prefix, out);
}

Error makeTempDirIn(const std::string& parent, const std::string& prefix, std::string& out) {
  std::string pattern =
      (fs::path(parent) / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return systemError("创建临时文件夹失败", errno);
  out = pattern;
  rememberTemp(out);
  return {};
}

Error makeTempFile(const std::string& prefix, const std::string& suffix, std::string& out) {
  const std::string base = tempBase();
  const std::string stem = prefix + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = (fs::path(base) / (stem + randomSuffix() + suffix)).string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      out = path;
      rememberTemp(out);
      return {};
    }
    if (errno != EEXIST) return systemError("创建临时文件失败（" + base + "）", errno);
  }
  return systemError("创建临时文件失败（" + base + "）", EEXIST);
}

void removeAll(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  fs::remove_all(path, ec);
  std::lock_guard<std::mutex> lock(tempsMu);
  temps.erase(path);
}

void removeTempsOfThisRun() {
  std::set<std::string> left;
  {
    std::lock_guard<std::mutex> lock(tempsMu);
    left.swap(temps);
  }
  for (const std::string& path : left) {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
}

void removeStaleTemps() {
  const std::string base = tempBase();
  DIR* d = ::opendir(base.c_str());
  if (!d) return;
  const uid_t me = ::geteuid();
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    const bool folder = name.rfind("ks-", 0) == 0;
    const bool docCopy = name.rfind("src-", 0) == 0 && name.size() > 8 &&
                         name.compare(name.size() - 4, 4, ".doc") == 0;
    if (!folder && !docCopy) continue;
    // The id follows the dash after the operation's word (ks-preview-4711-…) or "src-".
    size_t dash = folder ? name.find('-', 3) : 3;
    pid_t owner = dash == std::string::npos ? 0 : ownerPid(name, dash + 1);
    if (owner <= 0 || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    const std::string path = (fs::path(base) / name).string();
    struct stat st{};
    // Links, and whatever belongs to someone else, stay whatever their names say.
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != me) continue;
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) continue;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  ::closedir(d);
}

bool pathExists(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

std::string lowerExtension(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

std::string baseName(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "" : "/";
  size_t start = path.find_last_of('/', end);
  return path.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

std::string executablePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

}  // namespace kestrin
