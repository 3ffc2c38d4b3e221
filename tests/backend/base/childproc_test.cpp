// Child processes in groups and sessions of their own: what is left of them is killed, and
// nothing else is.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "backend/base/childproc_linux.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// isRunning reports a process that exists and is not a zombie.
bool isRunning(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return false;
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
         line[close + 2] != 'X';
}

// pidFromFile waits up to two seconds for a script to write a pid into path.
pid_t pidFromFile(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    std::string text = test::readText(path);
    if (!text.empty() && text.back() == '\n') return pid_t(std::stol(text));
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

ChildSpec shell(const std::string& script) {
  ChildSpec child;
  child.program = "/bin/sh";
  child.args = {"-c", script};
  return child;
}

TEST(ChildProcess, ReportsExitStatusAndOutput) {
  TempDir dir;
  ChildSpec child = shell("echo out; echo err >&2; exit 3");
  child.outputPath = dir / "log";
  ChildOutcome r = runChild(child);
  EXPECT_FALSE(r.startError);
  EXPECT_FALSE(r.succeeded());
  EXPECT_EQ(exitStatusText(r.status), "exit status 3");
  EXPECT_EQ(test::readText(dir / "log"), "out\nerr\n");

  EXPECT_TRUE(runChild(shell("exit 0")).succeeded());
  EXPECT_EQ(exitStatusText(runChild(shell("kill -KILL $$")).status), "signal: killed");
}

TEST(ChildProcess, MissingProgramIsAStartError) {
  ChildSpec child;
  child.program = "/nonexistent/program";
  ChildOutcome r = runChild(child);
  ASSERT_TRUE(r.startError);
  EXPECT_NE(r.startError.message().find("/nonexistent/program"), std::string::npos);
  EXPECT_FALSE(r.succeeded());
}

TEST(ChildProcess, GroupMembersLeftBehindAreKilled) {
  TempDir dir;
  // The child leaves a process of its group running and exits at once.
  ChildOutcome r = runChild(shell("sleep 300 & echo $! > " + dir / "pid" + "; exit 0"));
  EXPECT_TRUE(r.succeeded());
  pid_t straggler = pidFromFile(dir / "pid");
  ASSERT_GT(straggler, 0);
  for (int i = 0; i < 100 && isRunning(straggler); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(isRunning(straggler));
}

TEST(ChildProcess, TimeLimitKillsTheWholeSession) {
  TempDir dir;
  // The background process moves into a process group of its own, as LibreOffice's run
  // inside the preview renderer does: the kill must reach it through the session.
  ChildSpec child = shell("perl -e 'setpgrp(0, 0); sleep 300' & echo $! > " + dir / "pid" +
                         "; sleep 300");
  child.newSession = true;
  child.timeLimit = 300ms;
  auto start = std::chrono::steady_clock::now();
  ChildOutcome r = runChild(child);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.succeeded());
  pid_t grandchild = pidFromFile(dir / "pid");
  ASSERT_GT(grandchild, 0);
  EXPECT_FALSE(isRunning(grandchild));
}

TEST(ChildProcess, KillRecordedChildrenEndsRunningOnesOnly) {
  TempDir dir;
  // A process the test started itself, outside runChild, must survive.
  pid_t outsider = fork();
  if (outsider == 0) {
    execl("/bin/sleep", "sleep", "300", nullptr);
    _exit(127);
  }
  ChildOutcome r;
  std::thread t([&] { r = runChild(shell("echo $$ > " + dir / "pid" + "; sleep 300")); });
  ASSERT_GT(pidFromFile(dir / "pid"), 0);
  killRecordedChildren();
  t.join();
  EXPECT_EQ(exitStatusText(r.status), "signal: killed");
  EXPECT_TRUE(isRunning(outsider));
  ::kill(outsider, SIGKILL);
  int status;
  waitpid(outsider, &status, 0);
}

TEST(ChildProcess, TheAPIKeyStaysOutOfItsEnvironment) {
  TempDir dir;
  test::ScopedEnv key("KESTRIN_API_KEY", "sk-test-0123456789");
  test::ScopedEnv mark("KESTRIN_TEST_MARK", "passed");
  ChildSpec child = shell("env > " + dir / "env");
  child.env = {{"KESTRIN_OWN", "given"}};
  ASSERT_TRUE(runChild(child).succeeded());
  const std::string env = test::readText(dir / "env");
  EXPECT_EQ(env.find("sk-test-0123456789"), std::string::npos) << env;
  EXPECT_EQ(env.find("KESTRIN_API_KEY"), std::string::npos) << env;
  EXPECT_NE(env.find("KESTRIN_TEST_MARK=passed\n"), std::string::npos) << "the rest is passed on";
  EXPECT_NE(env.find("KESTRIN_OWN=given\n"), std::string::npos);
}

TEST(ChildProcess, EndsWithTheThreadThatStartedIt) {
  pid_t pid = 0;
  std::thread([&] { EXPECT_FALSE(startChild(shell("sleep 300"), pid)); }).join();
  ASSERT_GT(pid, 0);
  // The thread is gone, as a killed parent would be; the system ends the child.
  for (int i = 0; i < 300 && isRunning(pid); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(isRunning(pid)) << "the child outlived the thread that started it";
  EXPECT_EQ(exitStatusText(endChild(pid)), "signal: killed");
}

TEST(ChildProcess, TheChannelIsDescriptorThreeAndNothingElseLeaks) {
  TempDir dir;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  int leak = ::open("/dev/null", O_RDONLY);  // opened elsewhere without close-on-exec
  ASSERT_GT(leak, 3);
  ChildSpec child = shell("echo hello >&3; [ -e /proc/$$/fd/" + std::to_string(leak) +
                          " ] && echo leaked > " + dir / "leak" + "; exit 0");
  child.channel = sv[1];
  ChildOutcome r = runChild(child);
  ::close(sv[1]);
  ::close(leak);
  EXPECT_TRUE(r.succeeded()) << exitStatusText(r.status);
  char buf[16] = {};
  EXPECT_EQ(::read(sv[0], buf, sizeof buf - 1), 6);
  EXPECT_STREQ(buf, "hello\n");
  ::close(sv[0]);
  EXPECT_FALSE(std::filesystem::exists(dir / "leak"));
}

}  // namespace
}  // namespace kestrin
