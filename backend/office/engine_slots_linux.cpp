/*
 * Finds and opens the engine's slot under the user's cache folder. openSlotRoot reaches
 * kestrin/office through directory descriptors, and takeEngineSlot tries slot-0 to slot-63 in
 * order, locking the first free lock file with flock and opening the slot's parts through
 * openSlot. The lock descriptor stays in EngineSlot, so the lock lasts until it is closed or the
 * process ends. resetSlotWork and clearSlotWork act through the slot's folder descriptor.
 * removeIdleEngineWork briefly takes each free lock to clear the work of slots that no engine
 * holds.
 */
#include "backend/office/engine_slots_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "backend/base/datadir.h"
#include "backend/base/fsutil.h"
#include "backend/base/private_dirs.h"

namespace kestrin {

namespace {

constexpr int kSlots = 64;

// FD closes a descriptor when it goes out of scope, unless released.
struct FD {
  int fd = -1;
  ~FD() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int out = fd;
    fd = -1;
    return out;
  }
};

// openSlotRoot opens kestrin/office in the user's cache folder, creating what is missing when
// create is set. The cache folder itself is the user's and may be a link of the user's
// choosing; everything below it is the program's own.
int openSlotRoot(bool create, std::string& rootPath, Error& err) {
  const std::string cache = userCacheDir();
  if (cache.empty()) {
    err = Error::New("找不到用户的缓存文件夹");
    return -1;
  }
  if (create) {
    // Only the cache folder is made by path, because it may be a link of the user's; everything
    // below is opened relative to its descriptor.
    if (Error e = makeDirs(cache)) {
      err = e;
      return -1;
    }
  }
  FD c{::open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (c.fd < 0) {
    err = systemError("打开缓存文件夹 " + cache + " 失败", errno);
    return -1;
  }
  FD k{openPrivateDir(c.fd, "kestrin", create, err)};
  if (k.fd < 0) return -1;
  rootPath = joinPath(cache, "kestrin/office");
  int root = openPrivateDir(k.fd, "office", create, err);
  if (root < 0) err = Error::Wrap("缓存文件夹 " + rootPath + " 不可用", err);
  return root;
}

// openSlot opens the parts of slot name inside root whose lock is held.
Error openSlot(int root, const std::string& name, EngineSlot& s) {
  Error err;
  // On any failure the descriptors opened so far close and s stays untouched; err is whatever
  // openPrivateDir or openPrivateFile set. The profile and user folders only need to exist, so
  // their descriptors close here.
  FD dir{openPrivateDir(root, name, true, err)};
  if (dir.fd < 0) return err;
  FD profile{openPrivateDir(dir.fd, "profile", true, err)};
  if (profile.fd < 0) return err;
  FD user{openPrivateDir(profile.fd, "user", true, err)};
  if (user.fd < 0) return err;
  FD log{openPrivateFile(dir.fd, "engine.log", O_WRONLY | O_CREAT | O_TRUNC, err)};
  if (log.fd < 0) return err;
  FD fonts{openPrivateFile(dir.fd, "fonts.conf", O_WRONLY | O_CREAT | O_TRUNC, err)};
  if (fonts.fd < 0) return err;
  s.dir = dir.release();
  s.log = log.release();
  s.fonts = fonts.release();
  return {};
}

}  // namespace

Error takeEngineSlot(EngineSlot& out, std::vector<std::string>& skipped) {
  std::string rootPath;
  Error err;
  FD root{openSlotRoot(true, rootPath, err)};
  if (root.fd < 0) return err;
  for (int i = 0; i < kSlots; ++i) {
    const std::string name = "slot-" + std::to_string(i);
    // A lock file that cannot be opened is recorded in skipped, while one held by another engine
    // is passed over silently.
    FD lock{openPrivateFile(root.fd, name + ".lock", O_RDWR | O_CREAT, err)};
    if (lock.fd < 0) {
      skipped.push_back(name + ": " + err.message());
      continue;
    }
    if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) continue;
    EngineSlot s;
    // When the slot fails its checks after the lock was taken, the lock descriptor closes on
    // continue, which frees the slot again.
    if (Error e = openSlot(root.fd, name, s)) {
      skipped.push_back(name + ": " + e.message());
      continue;
    }
    s.path = joinPath(rootPath, name);
    s.lock = lock.release();
    out = s;
    return {};
  }
  return Error::New("排版引擎的配置文件夹都在使用中或不可用（" + rootPath + "）");
}

Error resetSlotWork(const EngineSlot& slot, std::string& work) {
  // The old work folder goes first, so a killed engine's documents are gone before the folder and
  // its tmp folder are made anew.
  clearSlotWork(slot);
  Error err;
  FD w{openPrivateDir(slot.dir, "work", true, err)};
  if (w.fd < 0) return err;
  FD tmp{openPrivateDir(w.fd, "tmp", true, err)};
  if (tmp.fd < 0) return err;
  work = joinPath(slot.path, "work");
  return {};
}

void clearSlotWork(const EngineSlot& slot) { (void)removeTreeAt(slot.dir, "work"); }

void removeIdleEngineWork() {
  std::string rootPath;
  Error err;
  // create is false: when the root does not exist, nothing is made and there is nothing to clear.
  FD root{openSlotRoot(false, rootPath, err)};
  if (root.fd < 0) return;
  for (int i = 0; i < kSlots; ++i) {
    const std::string name = "slot-" + std::to_string(i);
    // Without O_CREAT, a slot that never had a lock file is skipped; a lock taken here is released
    // when lock closes, and meanwhile a starting engine passes this slot over.
    FD lock{openPrivateFile(root.fd, name + ".lock", O_RDWR, err)};
    if (lock.fd < 0 || ::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) continue;
    FD dir{openPrivateDir(root.fd, name, false, err)};
    if (dir.fd >= 0) (void)removeTreeAt(dir.fd, "work");
  }
}

}  // namespace kestrin
