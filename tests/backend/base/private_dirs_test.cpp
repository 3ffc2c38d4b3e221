// The program's own folders: opened and removed without following links, so that a link put
// in their place never lets the program change or delete what it points at.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "backend/base/fsutil.h"
#include "backend/base/private_dirs.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Outside is a folder of the test's own that links point at: it must come through untouched.
struct Outside {
  TempDir dir;
  Outside() {
    test::writeText(dir / "keep/inner.txt", "kept");
    test::writeText(dir / "file.txt", "kept");
    ::chmod((dir / "keep").c_str(), 0755);
  }
  void expectUntouched() const {
    EXPECT_EQ(test::readText(dir / "keep/inner.txt"), "kept");
    EXPECT_EQ(test::readText(dir / "file.txt"), "kept");
    EXPECT_EQ(test::fileMode(dir / "keep"), 0755u);
  }
};

TEST(PrivateDirs, RemovalsDeleteLinksAndNeverWhatTheyPointAt) {
  Outside outside;
  TempDir work;
  const std::string tree = work / "tree";
  test::writeText(tree + "/a/b/c.txt", "x");
  fs::create_directory_symlink(outside.dir / "keep", tree + "/a/folder-link");
  fs::create_symlink(outside.dir / "file.txt", tree + "/a/b/file-link");
  fs::create_directories(tree + "/locked/deeper");
  ::chmod((tree + "/locked").c_str(), 0500);
  // The removed path itself a link: the link goes, its target stays.
  fs::create_directory_symlink(outside.dir / "keep", work / "top-link");

  EXPECT_TRUE(removeTree(tree));
  removeAll(work / "top-link");
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(work / "top-link")));
  outside.expectUntouched();
  EXPECT_TRUE(removeTree(work / "missing")) << "a missing path is gone already";
}

TEST(PrivateDirs, FoldersAreOpenedOnlyWhenTheyAreRealAndTheUsers) {
  Outside outside;
  TempDir base;
  fs::create_directory_symlink(outside.dir / "keep", base / "link");
  test::writeText(base / "file", "x");
  fs::create_directory(base / "open");
  ::chmod((base / "open").c_str(), 0755);
  int parent = ::open(base.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(parent, 0);
  struct Case {
    const char* name;
    bool create;
    bool opens;
  };
  const Case cases[] = {
      {"new", true, true},       // made with mode 0700
      {"open", false, true},     // the user's own, made private
      {"link", true, false},     // a link is refused, created or not
      {"file", true, false},
      {"missing", false, false},
      {"..", true, false},
  };
  for (const Case& c : cases) {
    Error err;
    int fd = openPrivateDir(parent, c.name, c.create, err);
    EXPECT_EQ(fd >= 0, c.opens) << c.name << ": " << err.message();
    if (fd >= 0) {
      EXPECT_EQ(test::fileMode(base / c.name), 0700u) << c.name;
      ::close(fd);
    } else {
      EXPECT_FALSE(err.message().empty()) << c.name;
    }
  }
  ::close(parent);
  outside.expectUntouched();
}

TEST(PrivateDirs, FilesAreNeverOpenedThroughALinkOrASecondName) {
  Outside outside;
  TempDir base;
  fs::create_symlink(outside.dir / "file.txt", base / "symlink");
  fs::create_hard_link(outside.dir / "file.txt", base / "hardlink");
  ASSERT_EQ(::mkfifo((base / "fifo").c_str(), 0600), 0);
  test::writeText(base / "plain", "old");
  int dir = ::open(base.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  for (const char* name : {"symlink", "hardlink", "fifo"}) {
    Error err;
    int fd = openPrivateFile(dir, name, O_WRONLY | O_CREAT | O_TRUNC, err);
    EXPECT_LT(fd, 0) << name;
    EXPECT_FALSE(err.message().empty()) << name;
  }
  Error err;
  int fd = openPrivateFile(dir, "plain", O_WRONLY | O_CREAT | O_TRUNC, err);
  ASSERT_GE(fd, 0) << err.message();
  ::close(fd);
  EXPECT_EQ(test::readText(base / "plain"), "");
  ::close(dir);
  fs::remove(base / "hardlink");
  outside.expectUntouched();
}

}  // namespace
}  // namespace kestrin
