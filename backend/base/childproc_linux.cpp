#include "backend/base/childproc_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "backend/base/fsutil.h"

extern char** environ;

namespace kestrin {

namespace {

// The groups and sessions started by runChild and not yet reaped: leader pid → is a session.
// A leader stays unreaped while it is listed, so its id (which is also the group or session
// id) cannot name a process of someone else.
std::mutex recordMu;
std::map<pid_t, bool> recorded;

struct ProcStat {
  pid_t pid = 0;
  char state = '?';
  pid_t pgrp = 0;
  pid_t session = 0;
};

// readProcStat parses /proc/PID/stat; the command name may hold spaces and parentheses,
// so the fields are counted from the last ')'.
bool readProcStat(const char* pidText, ProcStat& out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pidText);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  const char* close = std::strrchr(buf, ')');
  if (!close) return false;
  int ppid = 0, pgrp = 0, session = 0;
  char state = '?';
  if (std::sscanf(close + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) != 4) return false;
  out.pid = pid_t(std::atoi(pidText));
  out.state = state;
  out.pgrp = pid_t(pgrp);
  out.session = pid_t(session);
  return true;
}

// killSessionMembers sends SIGKILL to every running process of session sid (and to its
// group) and reports whether it found any. Zombies are dead already and are skipped.
bool killSessionMembers(pid_t sid) {
  DIR* d = ::opendir("/proc");
  if (!d) return false;
  bool found = false;
  const pid_t self = ::getpid();
  while (dirent* e = ::readdir(d)) {
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    ProcStat st;
    if (!readProcStat(e->d_name, st) || st.session != sid || st.pid == self) continue;
    if (st.state == 'Z' || st.state == 'X') continue;
    found = true;
    if (st.pgrp > 0) ::kill(-st.pgrp, SIGKILL);
    ::kill(st.pid, SIGKILL);
  }
  ::closedir(d);
  return found;
}

// killTree ends what is left of the group or session led by pid. A session is swept until
// no member runs any more, because a member may fork while the sweep runs and because a
// killed process takes a moment to disappear from /proc.
void killTree(pid_t pid, bool session) {
  ::kill(-pid, SIGKILL);
  if (!session) return;
  for (int round = 0; round < 400; ++round) {
    if (!killSessionMembers(pid)) return;
    ::usleep(5000);
  }
}

void waitForExit(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

// buildEnv copies the environment with the given variables replaced.
std::vector<std::string> buildEnv(const std::vector<std::pair<std::string, std::string>>& env) {
  std::set<std::string> names;
  for (const auto& [name, value] : env) names.insert(name);
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    size_t eq = entry.find('=');
    if (eq != std::string::npos && names.count(entry.substr(0, eq))) continue;
    out.push_back(std::move(entry));
  }
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

bool ChildOutcome::succeeded() const {
  return !startError && !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string exitStatusText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    std::string name = ::strsignal(WTERMSIG(status));
    if (!name.empty()) name[0] = char(std::tolower(static_cast<unsigned char>(name[0])));
    return "signal: " + name;
  }
  return "wait status " + std::to_string(status);
}

ChildOutcome runChild(const ChildSpec& child) {
  ChildOutcome out;
  std::vector<std::string> argStore{child.program};
  argStore.insert(argStore.end(), child.args.begin(), child.args.end());
  std::vector<std::string> envStore = buildEnv(child.env);
  std::vector<char*> argv = pointers(argStore);
  std::vector<char*> envp = pointers(envStore);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (child.outputPath.empty())
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 1, child.outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Descriptors that other parts of the program opened without close-on-exec must not leak
  // into a process that may outlive a pipe's reader.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  flags |= child.newSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&attr, flags);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  pid_t pid = 0;
  int rc;
  {
    // Spawning and recording happen under one lock, so killRecordedChildren never misses a
    // child that has just been started.
    std::lock_guard<std::mutex> lock(recordMu);
    rc = ::posix_spawn(&pid, child.program.c_str(), &actions, &attr, argv.data(), envp.data());
    if (rc == 0) recorded[pid] = child.newSession;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    out.startError = systemError("启动 " + child.program + " 失败", rc);
    return out;
  }

  if (child.timeLimit.count() > 0) {
    std::promise<void> exited;
    std::future<void> exitedFuture = exited.get_future();
    std::thread waiter([&exited, pid] {
      waitForExit(pid);
      exited.set_value();
    });
    if (exitedFuture.wait_for(child.timeLimit) == std::future_status::timeout) {
      out.timedOut = true;
      std::lock_guard<std::mutex> lock(recordMu);
      killTree(pid, child.newSession);
    }
    waiter.join();
  } else {
    waitForExit(pid);
  }

  {
    std::lock_guard<std::mutex> lock(recordMu);
    killTree(pid, child.newSession);
    recorded.erase(pid);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  out.status = status;
  return out;
}

void killRecordedChildren() {
  std::lock_guard<std::mutex> lock(recordMu);
  for (const auto& [pid, session] : recorded) killTree(pid, session);
  recorded.clear();
}

}  // namespace kestrin
