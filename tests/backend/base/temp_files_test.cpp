// Temporary folders and files: the run's own go when it ends, and what a killed run left is
// removed by the next start, and nothing of anyone else.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
