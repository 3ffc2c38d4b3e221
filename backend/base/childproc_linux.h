// childproc_linux.h — child processes that run in a process group (or a session) of their
// own, end with the thread that started them, and are recorded process-wide, so that
// everything they start ends with them.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "backend/base/error.h"

namespace kestrin {

// ChildSpec says how to start one child process.
struct ChildSpec {
  std::string program;                                   // absolute path of the executable
  std::vector<std::string> args;                         // arguments after the program name
  std::vector<std::pair<std::string, std::string>> env;  // set for the child only
  std::string outputPath;           // standard output and error go here; "" = null device
  bool newSession = false;          // own session without a terminal instead of own group
  std::chrono::milliseconds timeLimit{0};  // 0 = wait as long as it takes
  int channel = -1;                 // when set, this descriptor becomes the child's 3
  size_t memoryLimit = 0;           // the ceiling on its address space in bytes; 0 = none
};

// ChildOutcome is how a child ended.
struct ChildOutcome {
  Error startError;      // set when the child could not be started at all
  bool timedOut = false; // killed at the time limit
  int status = 0;        // wait status of a child that ran
  size_t peakMemory = 0; // the most memory it held at once (resident, bytes)

  // succeeded reports a child that started, was not killed and exited with status 0.
  bool succeeded() const;
};

// startChild starts the child with standard input on the null device, in a new process group
// (or session), records that group and stores the child's id in pid. The child gets the
// program's environment without the variables that hold secrets (the model service's API
// key), plus child.env; it is killed by the system when the thread that called startChild
// ends, so a parent that dies, even by SIGKILL, takes it along. It fails when the program
// cannot be run.
Error startChild(const ChildSpec& child, pid_t& pid);

// endChild kills whatever is left of the group or session of a child started by startChild
// (the child too), forgets the group, reaps the child and returns its wait status; peakMemory
// receives the most resident memory the child held. Only processes of that group or session
// are signalled, and the child is reaped only after that, so its id cannot have been reused.
int endChild(pid_t pid, size_t* peakMemory = nullptr);

// runChild starts the child as startChild does and waits for it to exit or for the time
// limit; then endChild ends what is left (on a time-out the child too).
ChildOutcome runChild(const ChildSpec& child);

// childIsDying reports whether a child started by startChild and not yet reaped has been
// killed or has exited: its first thread is a zombie, though its other threads may still be
// letting go of its files.
bool childIsDying(pid_t pid);

// exitStatusText describes a wait status as "exit status 1" or "signal: killed".
std::string exitStatusText(int status);

// killProcessesNaming kills every process of the user's whose command line names folder or
// something inside it (a LibreOffice whose profile lies there, left behind by a run that was
// killed), and reports how many it killed.
int killProcessesNaming(const std::string& folder);

// killRecordedChildren kills every group and session still recorded by startChild and
// forgets them; the threads waiting for those children then see them exit.
void killRecordedChildren();

}  // namespace kestrin
