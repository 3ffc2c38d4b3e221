#include "tests/support/testutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "backend/base/fsutil.h"
#include "backend/base/log.h"

extern char** environ;

namespace kestrin::test {

// A test's folder is made without the program's helpers, which would count it among the
// run's own temporary folders and remove it with them.
TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path() / "kestrin-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

ScopedEnv::ScopedEnv(std::string n, std::optional<std::string> value) : name(std::move(n)) {
  if (const char* v = std::getenv(name.c_str())) old = v;
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old) ::setenv(name.c_str(), old->c_str(), 1);
  else ::unsetenv(name.c_str());
}

namespace {
std::mutex captureMu;
std::vector<std::string> captured;
}  // namespace

LogCapture::LogCapture() {
  std::lock_guard<std::mutex> lock(captureMu);
  captured.clear();
  setLogSink([](const std::string& line) {
    std::lock_guard<std::mutex> lock(captureMu);
    // Drop "YYYY/MM/DD HH:MM:SS ".
    captured.push_back(line.size() > 20 ? line.substr(20) : line);
  });
}

LogCapture::~LogCapture() { setLogSink(nullptr); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(captureMu);
  return captured;
}

namespace {

// execWith runs argv in this (forked) process with the environment changed as env says.
[[noreturn]] void execWith(const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& env) {
  for (const auto& [name, value] : env) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

}  // namespace

pid_t spawnProcess(const std::vector<std::string>& argv,
                   const std::map<std::string, std::optional<std::string>>& env) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    execWith(argv, env);
  }
  return pid;
}

std::vector<ProcInfo> processList() {
  std::vector<ProcInfo> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream f(e.path() / "stat");
    std::string line;
    if (!std::getline(f, line)) continue;
    size_t close = line.rfind(')');
    ProcInfo p;
    int ppid = 0, pgrp = 0;
    if (close == std::string::npos ||
        std::sscanf(line.c_str() + close + 1, " %c %d %d", &p.state, &ppid, &pgrp) != 3)
      continue;
    p.pid = pid_t(std::atoi(name.c_str()));
    p.ppid = ppid;
    p.pgrp = pgrp;
    out.push_back(p);
  }
  return out;
}

bool isRunning(pid_t pid) {
  for (const ProcInfo& p : processList())
    if (p.pid == pid) return p.state != 'Z' && p.state != 'X';
  return false;
}

std::vector<pid_t> runningInGroup(pid_t pgrp) {
  std::vector<pid_t> out;
  for (const ProcInfo& p : processList())
    if (p.pgrp == pgrp && p.state != 'Z' && p.state != 'X') out.push_back(p.pid);
  return out;
}

pid_t childGroupLeader(pid_t parent, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  do {
    for (const ProcInfo& p : processList())
      if (p.ppid == parent && p.pgrp == p.pid && p.state != 'Z') return p.pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  return 0;
}

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::optional<std::string>>& env,
                         const std::string& input) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    execWith(argv, env);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  (void)!write(inPipe[1], input.data(), input.size());
  close(inPipe[1]);
  ProcessResult r;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buf, size_t(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

unsigned fileMode(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void writeText(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

std::vector<std::string> filesContaining(const std::string& dir, const std::string& needle) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && readText(it->path().string()).find(needle) != std::string::npos)
      found.push_back(it->path().string());
  }
  return found;
}

void writeZip(const std::string& path, const std::vector<DocxPart>& parts) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!z) throw std::runtime_error("zip_open");
  for (const auto& p : parts) {
    zip_source_t* src = zip_source_buffer(z, p.data.data(), p.data.size(), 0);
    zip_int64_t idx = zip_file_add(z, p.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) throw std::runtime_error("zip_file_add");
    zip_set_file_compression(z, zip_uint64_t(idx), p.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
}

std::vector<DocxPart> minimalDocx(const std::string& bodyXml) {
  return {
      {"[Content_Types].xml",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
       R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
       R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
       R"(<Default Extension="xml" ContentType="application/xml"/>)"
       R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
       R"(</Types>)"},
      {"_rels/.rels",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
       R"(</Relationships>)"},
      {"word/document.xml",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
       R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
       R"(xmlns:v="urn:schemas-microsoft-com:vml" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
       "<w:body>" + bodyXml + "</w:body></w:document>"},
  };
}

std::string sourceDir() { return KESTRIN_SOURCE_DIR; }
std::string cliPath() { return KESTRIN_CLI; }
std::string uiPath() { return KESTRIN_UI; }

}  // namespace kestrin::test
