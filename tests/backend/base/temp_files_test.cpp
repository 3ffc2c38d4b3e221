// Temporary folders and files: the run's own go when it ends, and what a killed run left is
// removed by the next start, and nothing of anyone else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "backend/base/fsutil.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// A folder of the test's own stands in for the system's temporary folder.
struct PrivateTemp {
  TempDir dir;
  std::string tmp = dir / "tmp";
  ScopedEnv env{"TMPDIR", tmp};
  PrivateTemp() { fs::create_directories(tmp); }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// gonePid returns the id of a process that has just ended.
pid_t gonePid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status;
  waitpid(pid, &status, 0);
  return pid;
}

TEST(TempFiles, NamesCarryTheProcessIdAndTheRunRemovesWhatIsLeft) {
  PrivateTemp temp;
  std::string kept, removed, copy;
  ASSERT_FALSE(makeTempDir("ks-preview-", kept));
  ASSERT_FALSE(makeTempDir("ks-export-", removed));
  ASSERT_FALSE(makeTempFile("src-", ".doc", copy));
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(fs::path(kept).filename().string().rfind("ks-preview-" + pid + "-", 0), 0u) << kept;
  EXPECT_EQ(fs::path(copy).filename().string().rfind("src-" + pid + "-", 0), 0u) << copy;
  test::writeText(kept + "/preview.docx", "filled");
  removeAll(removed);
  EXPECT_EQ(temp.entries().size(), 2u);

  removeTempsOfThisRun();
  EXPECT_EQ(temp.entries(), std::vector<std::string>{});
}

TEST(TempFiles, WhatKilledRunsLeftIsRemovedAndNothingElse) {
  PrivateTemp temp;
  const std::string gone = std::to_string(gonePid());
  const std::string me = std::to_string(getpid());
  TempDir elsewhere;
  enum Kind { Folder, File, Link };
  struct Case { std::string name; Kind kind; bool stays; };
  const Case cases[] = {
      {"ks-preview-" + gone + "-Ab12Cd", Folder, false},
      {"ks-office-" + gone + "-Xy34Zw", Folder, false},
      {"src-" + gone + "-abcdefghij.doc", File, false},
      {"ks-preview-" + me + "-Ab12Cd", Folder, true},  // its process runs
      {"ks-pdf-1-Ab12Cd", Folder, true},               // so does process 1
      {"ks-preview-Ab12Cd", Folder, true},             // no process id in the name
      {"ks-export-" + gone + "-link", Link, true},     // a link is followed nowhere
      {"ks-notes-" + gone + "-x.txt", File, true},     // a file with a folder's name
      {"src-" + gone + "-abcdefghij.docx", File, true},
      {"other-" + gone + "-Ab12Cd", Folder, true},
  };
  for (const Case& c : cases) {
    std::string path = temp.tmp + "/" + c.name;
    if (c.kind == Folder) test::writeText(path + "/preview.docx", "document");
    if (c.kind == File) test::writeText(path, "document");
    if (c.kind == Link) fs::create_directory_symlink(elsewhere.path, path);
  }
  test::writeText(elsewhere / "keep.txt", "x");

  removeStaleTemps();
  for (const Case& c : cases)
    EXPECT_EQ(fs::exists(fs::symlink_status(temp.tmp + "/" + c.name)), c.stays) << c.name;
  EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
}

TEST(TempFiles, AnOfficeStillRunningInAKilledRunsFolderIsEndedWithIt) {
  PrivateTemp temp;
  const std::string left = temp.tmp + "/ks-office-" + std::to_string(gonePid()) + "-Ab12Cd";
  const std::string other = temp.tmp + "/ks-office-" + std::to_string(gonePid()) + "-Ab12Cdx";
  fs::create_directories(left + "/lo-profile");
  // Stand-ins for LibreOffice: one names its profile in the folder, one a folder whose name
  // only begins like it.
  pid_t office = test::spawnProcess(
      {"/bin/sh", "-c", "sleep 300; :", "-env:UserInstallation=file://" + left + "/lo-profile"});
  pid_t stranger = test::spawnProcess({"/bin/sh", "-c", "sleep 300; :", other + "/lo-profile"});
  ASSERT_GT(office, 0);
  ASSERT_GT(stranger, 0);
  auto started = [](pid_t pid) {
    return test::readText("/proc/" + std::to_string(pid) + "/cmdline").find("lo-profile") !=
           std::string::npos;
  };
  for (int i = 0; i < 500 && !(started(office) && started(stranger)); ++i) usleep(10000);

  removeStaleTemps();
  int status = 0;
  ASSERT_EQ(waitpid(office, &status, 0), office);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(test::isRunning(stranger));
  kill(stranger, SIGKILL);
  waitpid(stranger, &status, 0);
}

TEST(TempFiles, HalfWrittenCopiesOfKilledRunsLeaveTheOutputFolder) {
  TempDir out;
  const std::string gone = std::to_string(gonePid());
  const std::string me = std::to_string(getpid());
  TempDir elsewhere;
  test::writeText(elsewhere / "keep.tmp", "x");
  enum Kind { File, OldFile, Folder, Link };
  struct Case { std::string name; Kind kind; bool stays; };
  const Case cases[] = {
      {".ks-" + gone + "-abcdefghij.tmp", File, false},
      {".ks-abcdefghij.tmp", OldFile, false},     // an older version's, an hour old
      {".ks-" + me + "-abcdefghij.tmp", File, true},  // a write of this run in progress
      {".ks-klmnopqrst.tmp", File, true},          // an older version's, just written
      {".ks-" + gone + "-folder.tmp", Folder, true},
      {".ks-" + gone + "-link00000.tmp", Link, true},
      {"公文-" + gone + ".docx", File, true},
  };
  for (const Case& c : cases) {
    const std::string path = out / c.name;
    if (c.kind == File || c.kind == OldFile) test::writeText(path, "document");
    if (c.kind == Folder) fs::create_directories(path);
    if (c.kind == Link) fs::create_symlink(elsewhere / "keep.tmp", path);
    if (c.kind == OldFile)
      fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
  }

  removeStaleSiblingTemps(out.path);
  for (const Case& c : cases)
    EXPECT_EQ(fs::exists(fs::symlink_status(out / c.name)), c.stays) << c.name;
  EXPECT_EQ(test::readText(elsewhere / "keep.tmp"), "x");
}

TEST(TempFiles, TheCommandLineToolClearsWhatAKilledRunLeft) {
  PrivateTemp temp;
  const std::string left = temp.tmp + "/ks-preview-" + std::to_string(gonePid()) + "-Ab12Cd";
  test::writeText(left + "/preview.docx", "document");
  auto r = test::runProcess({test::cliPath(), "templates"},
                            {{"APPDATA", temp.dir / "appdata"}, {"TMPDIR", temp.tmp}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(left));
}

}  // namespace
}  // namespace kestrin
