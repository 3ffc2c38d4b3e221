// The page files of "kestrin preview -o DIR": a new preview replaces the folder's pages as a
// whole, and one that cannot be written leaves the old pages as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>

#include "backend/office/docpages.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// An earlier preview of five pages, and a file of the user's.
void earlierPreview(const test::TempDir& dir) {
  for (int i = 1; i <= 5; ++i)
    test::writeText(dir / ("page-00" + std::to_string(i) + ".png"), "old " + std::to_string(i));
  test::writeText(dir / "notes.txt", "mine");
}

TEST(PageFiles, ANewPreviewReplacesEveryOldPage) {
  test::TempDir dir;
  earlierPreview(dir);
  std::vector<std::string> paths;
  ASSERT_FALSE(replacePageFiles(dir.path, {"new 1", "new 2"}, paths));
  EXPECT_EQ(paths, (std::vector<std::string>{dir / "page-001.png", dir / "page-002.png"}));
  EXPECT_EQ(entries(dir.path),
            (std::vector<std::string>{"notes.txt", "page-001.png", "page-002.png"}));
  EXPECT_EQ(test::readText(dir / "page-001.png"), "new 1");
  EXPECT_EQ(test::readText(dir / "page-002.png"), "new 2");
}

TEST(PageFiles, AFullDiskLeavesTheOldPagesAndNoHalfWrittenOne) {
  test::TempDir dir;
  earlierPreview(dir);
  // A limit on file size fails writes as a full disk does, for root as well.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 64 << 10;
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<std::string> paths;
  Error err = replacePageFiles(dir.path, {std::string(10 << 10, 'a'), std::string(200 << 10, 'b')},
                               paths);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  ASSERT_TRUE(err);
  EXPECT_TRUE(paths.empty());
  EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"notes.txt", "page-001.png",
                                                          "page-002.png", "page-003.png",
                                                          "page-004.png", "page-005.png"}));
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(test::readText(dir / ("page-00" + std::to_string(i) + ".png")),
              "old " + std::to_string(i));
}

}  // namespace
}  // namespace kestrin
