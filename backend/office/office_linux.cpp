// The office engine on Linux: LibreOffice, through the resident engine, or started headless
// once per operation where the engine cannot start.
#include "backend/office/office_linux.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "backend/base/childproc_linux.h"
#include "backend/base/fsutil.h"
#include "backend/base/log.h"
#include "backend/base/textutil.h"
#include "backend/office/docx_revisions.h"
#include "backend/office/engine_slots_linux.h"
#include "backend/office/office_engine_linux.h"
#include "backend/office/office_text.h"
#include "backend/office/preview_image.h"
#include "backend/office/wordcom.h"

namespace kestrin {

namespace fs = std::filesystem;

namespace {

std::mutex programMu;
bool programOverridden = false;
std::string programOverride;

std::mutex callsMu;
std::condition_variable callsIdle;
int callsInFlight = 0;

bool isExecutableFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::string searchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string dirs(path);
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = joinPath(dir, name);
      if (isExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return "";
}

// errorLines keeps the lines of LibreOffice's output that report an error; the rest is
// start-up chatter such as the missing Java warning.
std::string errorLines(const std::string& log) {
  std::string out;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string_view line = trimSpace(std::string_view(log).substr(start, end - start));
    if (line.rfind("Error", 0) == 0) {
      if (!out.empty()) out += "; ";
      out += line;
    }
    start = end + 1;
  }
  return out;
}

// The run folder and everything LibreOffice left in it go when the operation ends.
using RunFolder = RemoveOnExit;

// officeBinary returns the program that LibreOffice's start script "soffice" ends up running:
// "soffice.bin" in the folder of the real script. Started directly, it is our own child and
// dies with this program, where through the script it would be a grandchild that outlives a
// killed program. Any other program (one set for tests) is run as it is.
std::string officeBinary(const std::string& program) {
  std::error_code ec;
  fs::path real = fs::canonical(program, ec);
  if (ec || real.filename() != "soffice") return program;
  std::string bin = (real.parent_path() / "soffice.bin").string();
  return isExecutableFile(bin) ? bin : program;
}

// LibreOffice's way of asking to be started again (as after it set up a new profile); its
// start script would do that, so this one does too.
constexpr int kOfficeRestart = 81;

// runOffice starts LibreOffice with args after the common switches, inside the run folder,
// and waits for it at most limit. Its output lands in the run folder's "office.log".
ChildOutcome runOffice(const std::string& program, const std::string& run,
                       const std::vector<std::string>& args, std::string& log,
                       std::chrono::milliseconds limit, size_t memoryLimit = kOfficeMemoryLimit) {
  ChildSpec child;
  child.program = officeBinary(program);
  const std::string profile = joinPath(run, "lo-profile");
  child.args = {"--headless", "--invisible", "--nocrashreport", "--nodefault",
               "--nofirststartwizard", "--nolockcheck", "--nologo", "--norestore",
               "-env:UserInstallation=" + fileURL(profile)};
  child.args.insert(child.args.end(), args.begin(), args.end());
  std::string tmp = joinPath(run, "tmp");
  std::string fonts = joinPath(run, "fonts.conf");
  (void)makeDirs(tmp);
  (void)writeFile(fonts, officeFontConfig(), 0600);
  if (!makeDirs(joinPath(profile, "user"))) (void)writeOfficeSettings(joinPath(profile, "user"));
  // Everything LibreOffice writes stays inside the run folder, also its temporary files and,
  // where no home folder is set (a service or CI running as root), its caches.
  child.env = {{"TMPDIR", tmp}, {"FONTCONFIG_FILE", fonts}, {"SAL_ENABLE_FILE_LOCKING", "1"}};
  const char* home = std::getenv("HOME");
  if (!home || !*home) child.env.push_back({"HOME", run});
  child.outputPath = joinPath(run, "office.log");
  child.memoryLimit = memoryLimit;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  ChildOutcome outcome;
  for (int start = 0; start < 3; ++start) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    child.timeLimit = std::max(left, std::chrono::milliseconds(1));
    outcome = runChild(child);
    if (outcome.startError || outcome.timedOut || !WIFEXITED(outcome.status) ||
        WEXITSTATUS(outcome.status) != kOfficeRestart)
      break;
  }
  (void)readFile(child.outputPath, log, 1 << 20);
  return outcome;
}

// reachedCeiling reports a LibreOffice that failed while it held about as much memory as its
// ceiling allows: it ran out of memory, whatever it said.
bool reachedCeiling(const ChildOutcome& outcome, size_t memoryLimit) {
  return memoryLimit > 0 && outcome.peakMemory >= memoryLimit / 2;
}

// commandLineFilter names the export filter of a target format for "--convert-to".
std::string commandLineFilter(const std::string& format) {
  if (format == "pdf") return "pdf:writer_pdf_Export";
  if (format == "docx") return "docx:MS Word 2007 XML";
  if (format == "doc") return "doc:MS Word 97";
  if (format == "csv") return "csv:Text - txt - csv (StarCalc)";
  return format;
}

// convertByCommandLine is the conversion where the resident engine cannot start: LibreOffice
// started headless for this one document (the task's, revisions already taken care of), with
// a fresh profile in a run folder of its own.
OfficeResult convertByCommandLine(const OfficeTask& task, std::string_view document,
                                  std::string& out) {
  std::string program = officeProgram();
  if (program.empty()) return {OfficeStep::Start, Error::New("未找到 soffice 程序")};
  RunFolder run;
  if (Error err = makeTempDir("ks-office-", run.path)) return {OfficeStep::Start, err};
  std::string source = joinPath(run.path, "source");
  std::string input = joinPath(source, officeSourceName(task.inputName, task.inputExt));
  if (Error err = makeDirs(source)) return {OfficeStep::Start, err};
  if (Error err = writeFile(input, document, 0600)) return {OfficeStep::Start, err};
  std::string outDir = joinPath(run.path, "out");
  if (Error err = makeDirs(outDir)) return {OfficeStep::Start, err};

  std::string log;
  std::string filter = commandLineFilter(task.format);
  if (!task.filterOptions.empty()) filter += ":" + task.filterOptions;
  std::vector<std::string> args = {"--convert-to", filter, "--outdir", outDir};
  // The import filter is named, so that a .doc holding another format (a web page, say) is
  // not read as that format, with everything it would fetch.
  if (task.inputExt == "doc") args.push_back("--infilter=MS Word 97");
  args.push_back(input);
  ChildOutcome outcome = runOffice(program, run.path, args, log, task.limit, task.memoryLimit);
  if (outcome.startError) return {OfficeStep::Start, outcome.startError};
  if (outcome.timedOut)
    return {OfficeStep::TimedOut, officeTimeoutError(task.timeoutWhat, task.limit)};

  // The output folder is new, so whatever file is in it is the result, whatever name
  // LibreOffice derived from the source's.
  std::error_code ec;
  std::string produced;
  for (const auto& entry : fs::directory_iterator(outDir, ec)) {
    if (entry.is_regular_file(ec)) produced = entry.path().string();
  }
  std::string errors = errorLines(log);
  if ((!outcome.succeeded() || produced.empty()) && reachedCeiling(outcome, task.memoryLimit)) {
    OfficeResult r{OfficeStep::Open, Error::New("LibreOffice 超过内存上限")};
    r.outOfMemory = true;
    return r;
  }
  if (!outcome.succeeded() || produced.empty()) {
    // LibreOffice reports a document it cannot load on its output and still exits with 0.
    if (errors.find("could not be loaded") != std::string::npos)
      return {OfficeStep::Open, Error::New(errors)};
    std::string why = errors.empty() ? "未生成输出文件" : errors;
    if (!outcome.succeeded()) why += "（" + exitStatusText(outcome.status) + "）";
    return {OfficeStep::Save, Error::New(why)};
  }
  if (Error err = readFile(produced, out, kMaxOfficeDocument * 2)) return {OfficeStep::Save, err};
  return {};
}

// extensionOf returns the lower-case extension of path when it is a plain one, else fallback.
std::string extensionOf(const std::string& path, const std::string& fallback) {
  std::string ext = fs::path(path).extension().string();
  if (ext.size() < 2 || ext.size() > 9) return fallback;
  std::string out;
  for (char c : ext.substr(1)) {
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!std::isalnum(static_cast<unsigned char>(c))) return fallback;
    out += c;
  }
  return out;
}

}  // namespace

std::string officeProgram() {
  {
    std::lock_guard<std::mutex> lock(programMu);
    if (programOverridden) return programOverride;
  }
  for (const char* name : {"soffice", "libreoffice"}) {
    std::string found = searchPath(name);
    if (!found.empty()) return found;
  }
  for (const char* path : {"/usr/lib/libreoffice/program/soffice", "/usr/bin/soffice",
                           "/usr/local/bin/soffice", "/opt/libreoffice/program/soffice",
                           "/snap/bin/libreoffice"}) {
    if (isExecutableFile(path)) return path;
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/opt", ec)) {
    std::string candidate = (entry.path() / "program" / "soffice").string();
    if (entry.path().filename().string().rfind("libreoffice", 0) == 0 &&
        isExecutableFile(candidate))
      return candidate;
  }
  return "";
}

void setOfficeProgramForTesting(const std::string& program) {
  {
    std::lock_guard<std::mutex> lock(programMu);
    programOverridden = !program.empty();
    programOverride = program;
  }
  restartOfficeEngineForTesting();
}

std::string officeSourceName(const std::string& name, const std::string& ext) {
  bool plain = !name.empty() && name.size() <= 200 && name != "." && name != ".." &&
               isValidUTF8(name);
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') plain = false;
  return plain ? name : "in." + ext;
}

Error writeOfficeSettings(const std::string& userDir) {
  struct Setting {
    const char* path;
    const char* name;
    const char* value;
  };
  static constexpr Setting settings[] = {
      {"/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true"},
      {"/org.openoffice.Office.Common/Security/Scripting", "DisableMacrosExecution", "true"},
      {"/org.openoffice.Office.Common/Security/Scripting", "MacroSecurityLevel", "3"},
      // 0: links in a text document are never updated.
      {"/org.openoffice.Office.Writer/Content/Update", "Link", "0"},
  };
  const std::string file = joinPath(userDir, "registrymodifications.xcu");
  std::string xcu;
  if (readFile(file, xcu, 16 << 20) || xcu.find("</oor:items>") == std::string::npos)
    xcu = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
          "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n</oor:items>\n";
  std::string added;
  for (const Setting& s : settings) {
    const std::string item = std::string("<item oor:path=\"") + s.path + "\"><prop oor:name=\"" +
                             s.name + "\" oor:op=\"fuse\"><value>" + s.value +
                             "</value></prop></item>";
    if (xcu.find(item) == std::string::npos) added += item + "\n";
  }
  if (added.empty()) return {};
  // A value of the same setting that LibreOffice wrote earlier comes first in the file; the
  // one added at the end wins.
  xcu.insert(xcu.rfind("</oor:items>"), added);
  return writeFileAtomic(file, xcu, 0600);
}

std::string fileURL(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

OfficeCall::OfficeCall() {
  std::lock_guard<std::mutex> lock(callsMu);
  ++callsInFlight;
}

OfficeCall::~OfficeCall() {
  std::lock_guard<std::mutex> lock(callsMu);
  if (--callsInFlight == 0) callsIdle.notify_all();
}

Error officeStartError(const Error& cause) {
  return Error::Wrap(officeText::kStartFailed, cause);
}

Error officeTimeoutError(const char* what, std::chrono::milliseconds limit) {
  return Error::New(std::string(what) + "超时(" + formatDuration(limit) + ")" +
                    officeText::kRenderTimeoutHint);
}

Error readOfficeSource(const std::string& path, std::string& out) {
  out.clear();
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    if (ec) return Error::New("打开文件 " + path + " 失败: " + ec.message());
    return Error::New("打开文件 " + path + " 失败: 不是普通文件");
  }
  return readFile(path, out, kMaxOfficeDocument);
}

OfficeResult officeRun(const OfficeTask& task, std::string& out) {
  out.clear();
  if (officeEngineClosed()) return {OfficeStep::Start, Error::New("程序正在退出")};
  // A document with tracked changes goes to the office asking for the final view, which
  // lays it out as it reads with every change accepted. (LibreOffice's own command to accept
  // them runs asynchronously and may come after the export.)
  std::string accepted;
  bool rewritten = false;
  std::string_view input = task.input;
  if (task.acceptRevisions && !showRevisionsAsAccepted(task.input, accepted, rewritten) &&
      rewritten)
    input = accepted;
  if (task.commandLine) return convertByCommandLine(task, input, out);
  EngineConversion request;
  request.input = input;
  request.inputExt = task.inputExt;
  request.inputName = task.inputName;
  request.format = task.format;
  request.filterOptions = task.filterOptions;
  EngineOutcome r =
      engineConvert(task.engine ? *task.engine : defaultOfficeEngine(), request, task.limit);
  switch (r.failed) {
    case EngineFailure::None: out = std::move(r.output); return {};
    case EngineFailure::Unavailable: return convertByCommandLine(task, input, out);
    case EngineFailure::Closed: return {OfficeStep::Start, r.cause};
    case EngineFailure::Open: {
      // Some documents that LibreOffice's command line converts the engine cannot load;
      // the command line gets its turn before the failure is reported.
      logLine("[office] 排版引擎无法载入文档，改用 LibreOffice 命令行转换: " + r.cause.message());
      OfficeTask fallback = task;
      fallback.limit = std::min(task.limit, kOpenFallbackLimit);
      OfficeResult again = convertByCommandLine(fallback, input, out);
      if (again.failed == OfficeStep::None) return again;
      if (again.failed == OfficeStep::TimedOut)
        return {OfficeStep::Open, Error::New(formatDuration(fallback.limit) +
                                             " 内仍未打开（文件可能已损坏）")};
      return {OfficeStep::Open, r.cause};
    }
    case EngineFailure::TimedOut:
      return {OfficeStep::TimedOut, officeTimeoutError(task.timeoutWhat, task.limit)};
    case EngineFailure::Save:
    case EngineFailure::Ended: return {OfficeStep::Save, r.cause};
  }
  return {OfficeStep::Save, r.cause};
}

bool IsWordAvailable(std::string* served) {
  OfficeCall call;
  if (served) served->clear();
  std::string version;
  // The engine's start is the check: a ready engine is an available one.
  if (officeEngineReady(defaultOfficeEngine(), &version)) {
    if (served) *served = version;
    return true;
  }
  if (officeEngineClosed()) return false;
  std::string program = officeProgram();
  if (program.empty()) return false;
  RunFolder run;
  if (makeTempDir("ks-office-", run.path)) return false;
  std::string log;
  ChildOutcome outcome = runOffice(program, run.path, {"--version"}, log, kOfficeTimeLimit);
  size_t at = log.find("LibreOffice");
  if (!outcome.succeeded() || at == std::string::npos) return false;
  if (served) {
    size_t end = log.find('\n', at);
    *served = std::string(trimSpace(log.substr(at, end == std::string::npos ? end : end - at)));
  }
  return true;
}

Error wordConvert(const std::string& src, const std::string& dst, int format) {
  OfficeCall call;
  const char* target = nullptr;
  switch (format) {
    case 0: target = "doc"; break;
    case 12:
    case 16: target = "docx"; break;
    case 17: target = "pdf"; break;
    default: return Error::New("不支持的文件格式代码: " + std::to_string(format));
  }
  // A source that cannot be read is reported with the system's reason, without the cost
  // of asking the office to load it.
  std::string input;
  if (Error err = readOfficeSource(src, input))
    return Error::Wrap(officeText::kOpenSourceFailed, err);
  OfficeTask task;
  task.input = input;
  task.inputExt = extensionOf(src, "doc");
  task.inputName = fs::path(src).filename().string();
  task.format = target;
  std::string bytes;
  OfficeResult r = officeRun(task, bytes);
  switch (r.failed) {
    case OfficeStep::None: break;
    case OfficeStep::Start: return officeStartError(r.cause);
    case OfficeStep::Open: return Error::Wrap(officeText::kOpenSourceFailed, r.cause);
    case OfficeStep::Save: return Error::Wrap(officeText::kSaveDocxFailed, r.cause);
    case OfficeStep::TimedOut: return r.cause;
  }
  return Error::Wrap(officeText::kSaveDocxFailed, writeFile(dst, bytes, 0644));
}

void WaitForOfficeCalls(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(callsMu);
  callsIdle.wait_for(lock, timeout, [] { return callsInFlight == 0; });
}

void CleanupOfficeProcesses() {
  closeOfficeEngines();
  killRecordedChildren();
}

namespace {
std::atomic<bool> signalArrived{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
}  // namespace

void removeStaleOfficeFiles() {
  removeStaleTemps();
  removeIdleEngineWork();
}

bool endingBySignal() { return signalArrived.load(); }

void waitForSignalExit() {
  if (!signalArrived.load()) return;
  for (;;) ::pause();
}

void cleanupOfficeOnSignals() {
  static int wake[2] = {-1, -1};
  if (wake[0] >= 0 || ::pipe2(wake, O_CLOEXEC) != 0) return;
  // LibreOffice runs in process groups of its own, so a Ctrl-C in the terminal or a
  // termination at logout reaches only this program. The handler only passes the signal to a
  // thread, which ends the office processes and then lets the signal end the program as it
  // would have. Handlers, unlike a blocked signal mask, do not carry over into the programs
  // that this one starts.
  std::thread([] {
    unsigned char sig = 0;
    while (::read(wake[0], &sig, 1) < 0 && errno == EINTR) {
    }
    // The operations whose office run was ended fail and remove their temporary folders
    // before the program goes; a run started meanwhile is ended by the second clean-up.
    // Whatever is left of this run's temporary files (a kept preview folder, the copy of a
    // .doc source whose operation has not yet cleaned up) goes before the signal ends it.
    CleanupOfficeProcesses();
    WaitForOfficeCalls(std::chrono::seconds(3));
    CleanupOfficeProcesses();
    removeTempsOfThisRun();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }).detach();
  struct sigaction action {};
  action.sa_handler = [](int sig) {
    signalArrived.store(true);
    unsigned char byte = static_cast<unsigned char>(sig);
    (void)!::write(wake[1], &byte, 1);
  };
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &action, nullptr);
}

}  // namespace kestrin
