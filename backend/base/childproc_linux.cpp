#include "backend/base/childproc_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// The groups and sessions started by startChild and not yet reaped: leader pid → is a session.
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

// The variables that carry a secret of the user's; no child needs them, and a child that
// logs or crashes with its environment must not spread them.
constexpr const char* kSecretVariables[] = {"KESTRIN_API_KEY"};

// buildEnv copies the environment without the secret variables and with the given variables
// replaced.
std::vector<std::string> buildEnv(const std::vector<std::pair<std::string, std::string>>& env) {
  std::set<std::string> names;
  for (const auto& [name, value] : env) names.insert(name);
  for (const char* secret : kSecretVariables) names.insert(secret);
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

// closeFrom closes every descriptor from first on except keep.
void closeFrom(int first, int keep) {
  auto closeRange = [](unsigned lo, unsigned hi) {
    if (lo > hi) return;
    if (::syscall(SYS_close_range, lo, hi, 0) == 0) return;
    long max = ::sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) max = 65536;
    for (long fd = lo; fd < max && fd <= long(hi); ++fd) ::close(int(fd));
  };
  closeRange(unsigned(first), unsigned(keep) - 1);
  closeRange(unsigned(keep) + 1, ~0U);
}

// ForkPlan is everything the child needs between fork and exec, prepared beforehand: the
// child may only make system calls, since another thread may have held the allocator's lock
// at the moment of the fork.
struct ForkPlan {
  const char* program;
  char** argv;
  char** envp;
  const char* output;  // nullptr = null device
  bool newSession;
  int channel;
  rlim_t memoryLimit;  // 0 = none
  pid_t parent;
  int report;  // write end of the close-on-exec pipe that carries an exec failure
};

[[noreturn]] void execChild(const ForkPlan& p) {
  int report = ::fcntl(p.report, F_DUPFD_CLOEXEC, 64);
  if (report < 0) report = p.report;
  if (p.newSession) ::setsid();
  else ::setpgid(0, 0);
  // The child goes when the thread that started it goes; should that have happened before
  // this line, the child is an orphan already and gives up.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != p.parent) ::_exit(127);
  if (p.memoryLimit > 0) {
    struct rlimit limit{p.memoryLimit, p.memoryLimit};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);

  int null = ::open("/dev/null", O_RDWR);
  int out = p.output ? ::open(p.output, O_WRONLY | O_CREAT | O_TRUNC, 0600) : null;
  int err = errno;
  if (null < 0 || out < 0) {
    (void)!::write(report, &err, sizeof err);
    ::_exit(127);
  }
  ::dup2(null, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  int first = 3;
  if (p.channel >= 0) {
    if (p.channel == 3) ::fcntl(3, F_SETFD, 0);
    else ::dup2(p.channel, 3);
    first = 4;
  }
  // Descriptors that other parts of the program opened without close-on-exec must not leak
  // into a process that may outlive a pipe's reader.
  closeFrom(first, report);
  ::execve(p.program, p.argv, p.envp);
  err = errno;
  (void)!::write(report, &err, sizeof err);
  ::_exit(127);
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

Error startChild(const ChildSpec& child, pid_t& pid) {
  pid = 0;
  std::vector<std::string> argStore{child.program};
  argStore.insert(argStore.end(), child.args.begin(), child.args.end());
  std::vector<std::string> envStore = buildEnv(child.env);
  std::vector<char*> argv = pointers(argStore);
  std::vector<char*> envp = pointers(envStore);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return systemError("启动 " + child.program + " 失败", errno);
  ForkPlan plan{child.program.c_str(), argv.data(), envp.data(),
                child.outputPath.empty() ? nullptr : child.outputPath.c_str(),
                child.newSession, child.channel, rlim_t(child.memoryLimit), ::getpid(),
                report[1]};
  pid_t p;
  {
    // Starting and recording happen under one lock, so killRecordedChildren never misses a
    // child that has just been started.
    std::lock_guard<std::mutex> lock(recordMu);
    p = ::fork();
    if (p == 0) execChild(plan);
    if (p > 0) recorded[p] = child.newSession;
  }
  int forkErr = errno;
  ::close(report[1]);
  if (p < 0) {
    ::close(report[0]);
    return systemError("启动 " + child.program + " 失败", forkErr);
  }
  // The pipe closes with a successful exec; otherwise the child reports why it failed.
  int execErr = 0;
  ssize_t n;
  while ((n = ::read(report[0], &execErr, sizeof execErr)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == ssize_t(sizeof execErr)) {
    endChild(p);
    return systemError("启动 " + child.program + " 失败", execErr);
  }
  pid = p;
  return {};
}

int endChild(pid_t pid, size_t* peakMemory) {
  {
    std::lock_guard<std::mutex> lock(recordMu);
    auto it = recorded.find(pid);
    killTree(pid, it != recorded.end() && it->second);
    if (it != recorded.end()) recorded.erase(it);
  }
  int status = 0;
  struct rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (peakMemory) *peakMemory = size_t(usage.ru_maxrss) * 1024;
  return status;
}

ChildOutcome runChild(const ChildSpec& child) {
  ChildOutcome out;
  pid_t pid = 0;
  if ((out.startError = startChild(child, pid))) return out;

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
  out.status = endChild(pid, &out.peakMemory);
  return out;
}

void killRecordedChildren() {
  std::lock_guard<std::mutex> lock(recordMu);
  for (const auto& [pid, session] : recorded) killTree(pid, session);
  recorded.clear();
}

int killProcessesNaming(const std::string& folder) {
  if (folder.size() < 2 || folder[0] != '/') return 0;
  DIR* d = ::opendir("/proc");
  if (!d) return 0;
  int killed = 0;
  const uid_t me = ::geteuid();
  const pid_t self = ::getpid();
  while (dirent* e = ::readdir(d)) {
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    const pid_t pid = pid_t(std::atoi(e->d_name));
    struct stat st{};
    if (pid == self || ::fstatat(::dirfd(d), e->d_name, &st, 0) != 0 || st.st_uid != me) continue;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/%s/cmdline", e->d_name);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string cmdline;
    char buf[4096];
    ssize_t n;
    while (cmdline.size() < (size_t(1) << 20) && (n = ::read(fd, buf, sizeof buf)) > 0)
      cmdline.append(buf, size_t(n));
    ::close(fd);
    // A name counts when the folder's path ends there or goes on with "/".
    for (size_t at = cmdline.find(folder); at != std::string::npos;
         at = cmdline.find(folder, at + 1)) {
      const size_t end = at + folder.size();
      if (end == cmdline.size() || cmdline[end] == '/' || cmdline[end] == '\0') {
        if (::kill(pid, SIGKILL) == 0) ++killed;
        break;
      }
    }
  }
  ::closedir(d);
  return killed;
}

bool childIsDying(pid_t pid) {
  char pidText[24];
  std::snprintf(pidText, sizeof pidText, "%d", int(pid));
  ProcStat st;
  return !readProcStat(pidText, st) || st.state == 'Z' || st.state == 'X';
}

}  // namespace kestrin
