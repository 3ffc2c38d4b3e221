// Writing a file under a name that must not be taken from anyone.
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/base/fsutil.h"
#include "tests/support/batch_fixtures.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

TEST(WriteFileNew, NeverReplacesAndLeavesNothingHalfWritten) {
  test::TempDir dir;
  test::writeText(dir / "taken.txt", "old");
  std::filesystem::create_directories(dir / "folder.txt");
  struct Case {
    std::string path;
    bool ok, existed;
    const char* content;  // at path afterwards; nullptr when no file should be there
  };
  const Case cases[] = {
      {dir / "new.txt", true, false, "new"},
      {dir / "taken.txt", false, true, "old"},
      {dir / "folder.txt", false, true, nullptr},
      {dir / "missing/new.txt", false, false, nullptr},
  };
  for (const Case& c : cases) {
    bool existed = true;
    Error err = writeFileNew(c.path, "new", existed);
    EXPECT_EQ(!err, c.ok) << c.path << ": " << err.message();
    EXPECT_EQ(existed, c.existed) << c.path;
    if (c.content) {
      EXPECT_EQ(test::readText(c.path), c.content) << c.path;
    }
    if (c.existed && !isDirectory(c.path)) {
      EXPECT_EQ(err.message(), "文件 " + c.path + " 已存在");
    }
  }
  EXPECT_EQ(test::fileNames(dir.path),
            (std::vector<std::string>{"folder.txt", "new.txt", "taken.txt"}))
      << "no temporary file stays beside them";
}

}  // namespace
}  // namespace kestrin
