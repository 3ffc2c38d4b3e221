#include "backend/base/private_dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kestrin {

namespace {

constexpr int kMaxDepth = 256;

std::string reason(int err) { return std::strerror(err); }

bool onePiece(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool removeBelow(int dirFd, const char* name, dev_t dev, int depth);

// removeContents removes every entry of the open folder fd (which it closes).
bool removeContents(int fd, dev_t dev, int depth) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  // The names are read first: removing entries while reading may skip some.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  }
  bool all = true;
  for (const std::string& n : names) all = removeBelow(::dirfd(d), n.c_str(), dev, depth) && all;
  ::closedir(d);
  return all;
}

bool removeBelow(int dirFd, const char* name, dev_t dev, int depth) {
  struct stat st{};
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
  if (st.st_dev != dev || depth > kMaxDepth) return false;
  int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
  struct stat opened{};
  // The entry must still be the folder looked at: one swapped for another meanwhile is left.
  if (::fstat(fd, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) {
    ::close(fd);
    return false;
  }
  // A folder of the user's own that the user may not write into is made writable first.
  if (opened.st_uid == ::geteuid() && (opened.st_mode & 0700) != 0700)
    (void)::fchmod(fd, (opened.st_mode & 07777) | 0700);
  bool all = removeContents(fd, dev, depth + 1);
  return (::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && all;
}

}  // namespace

int openPrivateDir(int parentFd, const std::string& name, bool create, Error& err) {
  if (!onePiece(name)) {
    err = Error::New("文件夹名 " + name + " 无效");
    return -1;
  }
  if (create && ::mkdirat(parentFd, name.c_str(), 0700) != 0 && errno != EEXIST) {
    err = Error::New("创建文件夹 " + name + " 失败: " + reason(errno));
    return -1;
  }
  int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    err = Error::New("打开文件夹 " + name + " 失败: " +
                     (e == ELOOP || e == ENOTDIR ? std::string("不是文件夹（符号链接或文件）")
                                                 : reason(e)));
    return -1;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    err = Error::New("文件夹 " + name + " 不属于当前用户");
    return -1;
  }
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    err = Error::New("设置文件夹 " + name + " 的权限失败: " + reason(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

int openPrivateFile(int dirFd, const std::string& name, int flags, Error& err) {
  if (!onePiece(name)) {
    err = Error::New("文件名 " + name + " 无效");
    return -1;
  }
  // The file is emptied only once it is known to be a file of the user's own with no other
  // name: a hard link must not pass an emptying on to a file elsewhere.
  const bool truncate = flags & O_TRUNC;
  int fd = ::openat(dirFd, name.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                    0600);
  if (fd < 0) {
    int e = errno;
    err = Error::New("打开文件 " + name + " 失败: " +
                     (e == ELOOP ? std::string("是符号链接") : reason(e)));
    return -1;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      st.st_nlink > 1) {
    ::close(fd);
    err = Error::New("文件 " + name + " 不是当前用户的普通文件");
    return -1;
  }
  // Writes and reads of a regular file do not block anyway; the flag only kept the open of
  // a FIFO from waiting.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (truncate && ::ftruncate(fd, 0) != 0) {
    err = Error::New("清空文件 " + name + " 失败: " + reason(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

bool removeTreeAt(int dirFd, const std::string& name) {
  if (!onePiece(name)) return false;
  struct stat st{};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return removeBelow(dirFd, name.c_str(), st.st_dev, 0);
}

bool removeTree(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  const std::string parent =
      slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (!onePiece(name)) return false;
  int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  bool gone = removeTreeAt(fd, name);
  ::close(fd);
  return gone;
}

}  // namespace kestrin
