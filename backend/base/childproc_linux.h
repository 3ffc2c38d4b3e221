// childproc_linux.h — child processes that run in a process group (or a session) of their
// own and are recorded process-wide, so that everything they start ends with them.
#pragma once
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
};

// ChildOutcome is how a child ended.
struct ChildOutcome {
  Error startError;      // set when the child could not be started at all
  bool timedOut = false; // killed at the time limit
  int status = 0;        // wait status of a child that ran

  // succeeded reports a child that started, was not killed and exited with status 0.
  bool succeeded() const;
};

// runChild starts the child with standard input on the null device, in a new process group
// (or session), records that group, and waits for the child to exit or for the time limit.
// Then it kills whatever is left of the group or session (on a time-out the child too),
// forgets the group and reaps the child. Only processes of that group or session are ever
// signalled, and the child is reaped only after that, so its id cannot have been reused.
ChildOutcome runChild(const ChildSpec& child);

// exitStatusText describes a wait status as "exit status 1" or "signal: killed".
std::string exitStatusText(int status);

// killRecordedChildren kills every group and session still recorded by runChild and
// forgets them; the threads waiting in runChild then see their children exit.
void killRecordedChildren();

}  // namespace kestrin
