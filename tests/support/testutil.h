// testutil.h — small helpers shared by the tests: temporary folders, environment overrides,
// log capture, child processes and a .docx builder.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrin::test {

// TempDir is a fresh folder removed with everything in it when the object goes.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

// ScopedEnv sets (or, with nullopt, unsets) one environment variable and restores it after.
struct ScopedEnv {
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  std::string name;
  std::optional<std::string> old;
};

// LogCapture collects the log lines written while it lives, without their date and time.
struct LogCapture {
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;
};

// ProcessResult is what a finished child process left.
struct ProcessResult {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out, err;
};

// runProcess runs argv with extra environment values (name → value; an empty optional
// removes the variable), feeding input on standard input, and waits for it.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::optional<std::string>>& env = {},
                         const std::string& input = "");

// spawnProcess starts argv with extra environment values, as runProcess does, with its
// standard streams on the null device, and returns its id without waiting for it.
pid_t spawnProcess(const std::vector<std::string>& argv,
                   const std::map<std::string, std::optional<std::string>>& env = {});

// ProcInfo is what /proc tells of one process.
struct ProcInfo {
  pid_t pid = 0, ppid = 0, pgrp = 0;
  char state = '?';
};

// processList lists every process of the machine.
std::vector<ProcInfo> processList();

// isRunning reports a process that exists and is not a zombie.
bool isRunning(pid_t pid);

// runningInGroup lists the processes of group pgrp that still run (zombies are not counted).
std::vector<pid_t> runningInGroup(pid_t pgrp);

// childGroupLeader waits up to timeout for a child of parent that leads a process group of
// its own (as the program's office engine does) and returns its id, or 0.
pid_t childGroupLeader(pid_t parent, std::chrono::milliseconds timeout);

// fileMode returns the permission bits of path itself (a link is not followed), 0 when there
// is nothing there.
unsigned fileMode(const std::string& path);

// readText returns the file's content, or "" when it cannot be read.
std::string readText(const std::string& path);

// writeText writes content to path, creating missing folders.
void writeText(const std::string& path, const std::string& content);

// filesContaining returns the paths of the regular files below dir (at any depth, hidden ones
// included) whose bytes contain needle.
std::vector<std::string> filesContaining(const std::string& dir, const std::string& needle);

// DocxPart is one archive entry of a test document; stored entries keep method 0.
struct DocxPart {
  std::string name;
  std::string data;
  bool stored = false;
};

// writeZip writes the parts, in this order, as a ZIP archive at path.
void writeZip(const std::string& path, const std::vector<DocxPart>& parts);

// minimalDocx returns the parts of a valid .docx whose document body is bodyXml
// (the content of <w:body>).
std::vector<DocxPart> minimalDocx(const std::string& bodyXml);

// sourceDir is the project's source folder; cliPath and uiPath the built executables.
std::string sourceDir();
std::string cliPath();
std::string uiPath();

}  // namespace kestrin::test
