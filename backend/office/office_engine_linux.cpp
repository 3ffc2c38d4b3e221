#include "backend/office/office_engine_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "backend/base/childproc_linux.h"
#include "backend/base/fsutil.h"
#include "backend/base/log.h"
#include "backend/office/engine_protocol.h"
#include "backend/office/office_linux.h"
#include "backend/office/preview_image.h"

namespace kestrin {

namespace {

// An engine that does not announce itself within this time is taken as unable to start.
constexpr std::chrono::milliseconds kStartLimit{120000};
// How long an engine told to stop may take to shut LibreOffice down before it is killed.
constexpr std::chrono::milliseconds kStopGrace{2000};

struct EngineJob {
  EngineMessage request;
  std::chrono::milliseconds limit{0};
  bool done = false;
  EngineOutcome outcome;
};

enum class EngineState { Stopped, Ready, Unavailable };

std::atomic<bool> closing{false};

std::mutex enginesMu;
std::vector<std::weak_ptr<OfficeEngine>> engines;

std::mutex programDirMu;
std::string programDirOverride;

std::string secondsText(std::chrono::steady_clock::duration d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1fs", std::chrono::duration<double>(d).count());
  return buf;
}

}  // namespace

struct OfficeEngine {
  std::mutex mu;
  std::condition_variable cv;
  EngineState state = EngineState::Stopped;
  std::string version;
  Error startError;
  std::deque<EngineJob*> jobs;
  bool startWanted = false;
  bool endWanted = false;    // end the process now (closing, a test changing the office)
  bool endGently = false;    // with endWanted: let it shut down first
  bool forgetFailure = false;  // with endWanted: a failed start may be tried again
  bool quit = false;         // the engine goes: the worker ends
  bool working = false;      // the worker starts a process or serves a request, unlocked
  pid_t pid = 0;             // the process, while it is not reaped
  int fd = -1;               // our end of its channel
  std::thread worker;

  ~OfficeEngine() {
    {
      std::lock_guard<std::mutex> lock(mu);
      quit = true;
    }
    cv.notify_all();
    if (worker.joinable()) worker.join();
  }
};

namespace {

// endProcess ends the engine's process, if one runs, and forgets it. Called by the worker
// with the lock held; the lock is released while the process ends. Gently, the engine is told
// to stop (its channel closes) and given a moment to shut LibreOffice down, which keeps its
// profile quick to start; then, or at once, whatever is left of its group is killed. The id
// is cleared before the process is reaped, so nobody else signals an id that may have been
// reused.
int endProcess(OfficeEngine& e, std::unique_lock<std::mutex>& lock, bool gently = false) {
  if (e.pid == 0) return 0;
  pid_t pid = e.pid;
  int fd = e.fd;
  e.pid = 0;
  e.fd = -1;
  if (e.state == EngineState::Ready) e.state = EngineState::Stopped;
  lock.unlock();
  if (gently) {
    ::shutdown(fd, SHUT_WR);
    // The engine's end closes its side: the read sees the end of the stream.
    EngineMessage ignored;
    (void)receiveEngineMessage(fd, ignored, std::chrono::steady_clock::now() + kStopGrace, 64);
  }
  ::close(fd);
  int status = endChild(pid);
  lock.lock();
  return status;
}

// spawn starts this executable as the engine and waits for its announcement; pid and fd are
// set on the engine (under the lock) as soon as the process exists, so that closing the
// program can kill a start that hangs.
Error spawn(OfficeEngine& e, std::string& version) {
  std::string dir = officeProgramDir();
  if (dir.empty()) return Error::New("未找到 LibreOffice");
  std::string exe = executablePath();
  if (exe.empty()) return Error::New("无法确定程序自身的路径");
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
    return systemError("创建排版引擎的通道失败", errno);
  ChildSpec child;
  child.program = exe;
  child.args = {"--as-office-engine", dir};
  child.channel = sv[1];
  pid_t pid = 0;
  Error err = startChild(child, pid);
  ::close(sv[1]);
  if (err) {
    ::close(sv[0]);
    return err;
  }
  ::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK);
  {
    std::lock_guard<std::mutex> lock(e.mu);
    e.pid = pid;
    e.fd = sv[0];
  }
  EngineMessage hello;
  ChannelState s =
      receiveEngineMessage(sv[0], hello, std::chrono::steady_clock::now() + kStartLimit, 1 << 20);
  if (s == ChannelState::OK && hello.kind == uint8_t(EngineReply::Ready)) {
    version = hello.fields.empty() ? "LibreOffice" : hello.fields[0];
    return {};
  }
  if (s == ChannelState::OK && hello.kind == uint8_t(EngineReply::StartFailed))
    return Error::New(hello.fields.empty() ? "排版引擎无法载入 LibreOffice" : hello.fields[0]);
  if (s == ChannelState::TimedOut)
    return Error::New("排版引擎启动超时(" + formatDuration(kStartLimit) + ")");
  return Error::New("排版引擎启动时退出");
}

// startProcess starts the engine's process; called by the worker with the lock held.
void startProcess(OfficeEngine& e, std::unique_lock<std::mutex>& lock) {
  e.working = true;
  lock.unlock();
  auto began = std::chrono::steady_clock::now();
  std::string version;
  Error err = spawn(e, version);
  lock.lock();
  e.working = false;
  if (err) {
    int status = endProcess(e, lock);
    std::string why = err.message();
    if (status != 0 && why == "排版引擎启动时退出") why += "（" + exitStatusText(status) + "）";
    e.state = EngineState::Unavailable;
    e.startError = Error::New(why);
    logLine("[office] 排版引擎无法启动: " + why + "；改用命令行转换");
  } else {
    e.state = EngineState::Ready;
    e.version = version;
    e.startError = {};
    logLine("[office] 排版引擎已启动: " + version + "，用时 " +
            secondsText(std::chrono::steady_clock::now() - began));
  }
  e.cv.notify_all();
}

// quietlyGone reports an engine process that hung up or spoke while it had nothing to say,
// or whose first thread is already dead: it died (or was killed) since its last request. A
// killed engine's channel closes only once its last thread has ended, which can be a moment
// after its first.
bool quietlyGone(int fd, pid_t pid) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) != 0 || childIsDying(pid);
}

// serve sends the job's request and reads the reply; it reports whether the process must
// end (a time-out, or a process that went away or spoke nonsense).
bool serve(int fd, EngineJob& job) {
  const auto deadline = std::chrono::steady_clock::now() + job.limit;
  ChannelState s = sendEngineMessage(fd, encodeEngineMessage(job.request), deadline);
  EngineMessage answer;
  if (s == ChannelState::OK) s = receiveEngineMessage(fd, answer, deadline);
  if (s == ChannelState::TimedOut) {
    job.outcome.failed = EngineFailure::TimedOut;
    return true;
  }
  if (s != ChannelState::OK) {
    job.outcome.failed = EngineFailure::Ended;
    return true;
  }
  std::string field = answer.fields.empty() ? "" : std::move(answer.fields[0]);
  switch (EngineReply(answer.kind)) {
    case EngineReply::OK: job.outcome.output = std::move(field); break;
    case EngineReply::OpenFailed:
      job.outcome.failed = EngineFailure::Open;
      job.outcome.cause = Error::New(field);
      break;
    default:
      job.outcome.failed = EngineFailure::Save;
      job.outcome.cause = Error::New(field);
      break;
  }
  return false;
}

void failAll(OfficeEngine& e, EngineFailure why, const Error& cause) {
  for (EngineJob* job : e.jobs) {
    job->outcome.failed = why;
    job->outcome.cause = cause;
    job->done = true;
  }
  e.jobs.clear();
  e.cv.notify_all();
}

void workerLoop(OfficeEngine* engine) {
  OfficeEngine& e = *engine;
  std::unique_lock<std::mutex> lock(e.mu);
  for (;;) {
    e.cv.wait(lock, [&] { return e.quit || e.endWanted || e.startWanted || !e.jobs.empty(); });
    if (e.endWanted || e.quit) {
      endProcess(e, lock, e.quit || e.endGently);
      if (e.forgetFailure && e.state == EngineState::Unavailable) e.state = EngineState::Stopped;
      e.endWanted = e.endGently = e.forgetFailure = false;
      e.cv.notify_all();
    }
    if (e.quit || closing) {
      e.startWanted = false;
      failAll(e, EngineFailure::Closed, Error::New("程序正在退出"));
      if (e.quit) return;
      continue;
    }
    // An engine that died while idle is replaced before it is given work.
    if (e.state == EngineState::Ready && quietlyGone(e.fd, e.pid)) endProcess(e, lock);
    if (e.state == EngineState::Stopped && (e.startWanted || !e.jobs.empty()))
      startProcess(e, lock);
    e.startWanted = false;
    if (e.jobs.empty() || e.endWanted || e.quit) continue;

    EngineJob* job = e.jobs.front();
    e.jobs.pop_front();
    if (e.state != EngineState::Ready) {
      job->outcome.failed = EngineFailure::Unavailable;
      job->outcome.cause = e.startError;
      job->done = true;
      e.cv.notify_all();
      continue;
    }
    e.working = true;
    const int fd = e.fd;
    lock.unlock();
    bool end = serve(fd, *job);
    lock.lock();
    e.working = false;
    if (end) {
      int status = endProcess(e, lock);
      if (job->outcome.failed == EngineFailure::Ended)
        job->outcome.cause = Error::New("排版引擎意外退出（" + exitStatusText(status) + "）");
    }
    job->done = true;
    e.cv.notify_all();
  }
}

EngineOutcome submit(OfficeEngine& e, EngineMessage request, std::chrono::milliseconds limit) {
  EngineJob job;
  job.request = std::move(request);
  job.limit = limit;
  std::unique_lock<std::mutex> lock(e.mu);
  if (closing) return {EngineFailure::Closed, Error::New("程序正在退出"), {}};
  e.jobs.push_back(&job);
  e.cv.notify_all();
  e.cv.wait(lock, [&] { return job.done; });
  return std::move(job.outcome);
}

std::vector<std::shared_ptr<OfficeEngine>> liveEngines() {
  std::lock_guard<std::mutex> lock(enginesMu);
  std::vector<std::shared_ptr<OfficeEngine>> out;
  for (auto& weak : engines)
    if (auto e = weak.lock()) out.push_back(std::move(e));
  return out;
}

}  // namespace

std::shared_ptr<OfficeEngine> newOfficeEngine() {
  auto e = std::make_shared<OfficeEngine>();
  e->worker = std::thread(workerLoop, e.get());
  std::lock_guard<std::mutex> lock(enginesMu);
  std::erase_if(engines, [](const std::weak_ptr<OfficeEngine>& w) { return w.expired(); });
  engines.push_back(e);
  return e;
}

OfficeEngine& defaultOfficeEngine() {
  // Never destroyed: the program's end takes the process along, whatever order the program's
  // statics go in.
  static auto* engine = new std::shared_ptr<OfficeEngine>(newOfficeEngine());
  return **engine;
}

void startOfficeEngine(OfficeEngine& e) {
  std::lock_guard<std::mutex> lock(e.mu);
  if (e.state != EngineState::Stopped || e.working) return;
  e.startWanted = true;
  e.cv.notify_all();
}

bool officeEngineReady(OfficeEngine& e, std::string* version, Error* why) {
  std::unique_lock<std::mutex> lock(e.mu);
  if (e.state == EngineState::Stopped) {
    e.startWanted = true;
    e.cv.notify_all();
  }
  // A request in progress does not delay the answer; a start (or restart) does.
  e.cv.wait(lock, [&] { return closing || e.state != EngineState::Stopped; });
  if (e.state == EngineState::Ready && !closing) {
    if (version) *version = e.version;
    return true;
  }
  if (why) *why = closing ? Error::New("程序正在退出") : e.startError;
  return false;
}

EngineOutcome engineConvert(OfficeEngine& e, const EngineConversion& r,
                            std::chrono::milliseconds limit) {
  EngineMessage m{uint8_t(EngineRequest::Convert),
                  {std::string(r.input), r.inputExt, r.format, r.filterOptions}};
  if (!r.inputName.empty()) m.fields.push_back(r.inputName);
  return submit(e, std::move(m), limit);
}

EngineOutcome engineSleepForTesting(OfficeEngine& e, std::chrono::milliseconds duration,
                                    std::chrono::milliseconds limit) {
  return submit(e, {uint8_t(EngineRequest::Sleep), {std::to_string(duration.count())}}, limit);
}

pid_t officeEnginePid(OfficeEngine& e) {
  std::lock_guard<std::mutex> lock(e.mu);
  return e.pid;
}

void closeOfficeEngines() {
  closing = true;
  auto all = liveEngines();
  for (auto& e : all) {
    std::lock_guard<std::mutex> lock(e->mu);
    // An idle engine is told to stop; one at work (or starting) is killed, which also ends
    // the worker's wait for it: nobody is going to use what it makes.
    if (e->pid > 0 && e->working) ::kill(-e->pid, SIGKILL);
    e->endWanted = true;
    e->endGently = !e->working;
    e->cv.notify_all();
  }
  for (auto& e : all) {
    std::unique_lock<std::mutex> lock(e->mu);
    e->cv.wait_for(lock, kStopGrace + std::chrono::seconds(2),
                   [&] { return e->pid == 0 && !e->working && !e->endWanted; });
  }
}

bool officeEngineClosed() { return closing; }

std::string officeProgramDir() {
  {
    std::lock_guard<std::mutex> lock(programDirMu);
    if (!programDirOverride.empty()) return programDirOverride;
  }
  std::string soffice = officeProgram();
  if (soffice.empty()) return "";
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(soffice, ec);
  return ec ? "" : real.parent_path().string();
}

void setOfficeProgramDirForTesting(const std::string& dir) {
  {
    std::lock_guard<std::mutex> lock(programDirMu);
    programDirOverride = dir;
  }
  restartOfficeEngineForTesting();
}

void restartOfficeEngineForTesting() {
  OfficeEngine& e = defaultOfficeEngine();
  std::unique_lock<std::mutex> lock(e.mu);
  if (e.pid > 0) ::kill(-e.pid, SIGKILL);
  e.endWanted = e.forgetFailure = true;
  e.cv.notify_all();
  e.cv.wait(lock, [&] { return !e.endWanted && !e.working; });
}

}  // namespace kestrin
