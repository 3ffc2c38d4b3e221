// Files and folders: replacing a file under any valid name, folder modes, and refusing what is
// not a file.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "backend/base/fsutil.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::TempDir;

unsigned modeOf(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// chineseName is n characters of three bytes each plus the extension.
std::string chineseName(size_t n, const std::string& ext) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "文";
  return s + ext;
}

TEST(ReplaceFile, AnyValidNameAndNothingLeftBeside) {
  // The file system allows 255 bytes a name; the temporary file beside the target must not
  // need more. 79 Chinese characters are the window's default export name for a long title.
  const std::string names[] = {
      chineseName(84, ".pdf"),             // 256 bytes: one too many, refused by the system
      chineseName(83, ".docx"),            // 254 bytes
      chineseName(79, ".docx"),            // 242 bytes
      std::string(255, 'a'),               // the longest name there is
      "a.docx",
  };
  for (const std::string& name : names) {
    TempDir dir;
    std::string src = dir / "src";
    test::writeText(src, "新内容");
    const std::string target = dir / name;
    bool valid = name.size() <= 255;
    for (const char* how : {"writeFileAtomic", "copyFile"}) {
      Error err = std::string(how) == "writeFileAtomic" ? writeFileAtomic(target, "新内容")
                                                        : copyFile(src, target);
      if (!valid) {
        EXPECT_TRUE(err) << how << " " << name.size();
        continue;
      }
      ASSERT_FALSE(err) << how << " " << name.size() << ": " << err.message();
      EXPECT_EQ(test::readText(target), "新内容") << how << " " << name.size();
      std::vector<std::string> want = {name, "src"};
      std::sort(want.begin(), want.end());
      EXPECT_TRUE(entriesOf(dir.path) == want) << how << " " << name.size() << ": "
                                               << entriesOf(dir.path).size() << " entries";
    }
  }
}

TEST(MakeDirs, SetsTheModeOnlyOfFoldersItCreates) {
  mode_t oldMask = ::umask(022);
  struct Case {
    const char* name;
    unsigned existingMode;  // of the folder that is there already
    const char* below;      // what makeDirs is asked for below it ("" for the folder itself)
  };
  const Case cases[] = {
      {"private temporary folder", 0700, ""},
      {"data folder the user made private", 0700, "kestrin-ui/data"},
      {"shared folder", 0775, "a/b"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string base = dir / "base";
    ASSERT_EQ(::mkdir(base.c_str(), c.existingMode), 0);
    ::chmod(base.c_str(), c.existingMode);
    std::string want = *c.below ? base + "/" + c.below : base;
    ASSERT_FALSE(makeDirs(want)) << c.name;
    EXPECT_EQ(modeOf(base), c.existingMode) << c.name;
    if (*c.below) {
      EXPECT_TRUE(isDirectory(want)) << c.name;
      EXPECT_EQ(modeOf(want), 0755u) << c.name;
      EXPECT_EQ(modeOf(std::filesystem::path(want).parent_path()), 0755u) << c.name;
    }
    // Asked again, nothing changes.
    ASSERT_FALSE(makeDirs(want)) << c.name;
    EXPECT_EQ(modeOf(base), c.existingMode) << c.name;
  }
  TempDir dir;
  test::writeText(dir / "file", "x");
  EXPECT_TRUE(makeDirs(dir / "file"));
  EXPECT_TRUE(makeDirs(dir / "file/sub"));
  ::umask(oldMask);
}

TEST(ReadRegularFile, RefusesWhatIsNotAFileWithoutWaiting) {
  TempDir dir;
  std::string fifo = dir / "管道.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string sock = dir / "s.txt";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  test::writeText(dir / "文.txt", "正文");
  struct Case {
    std::string path;
    std::string wantErr;  // "" for success
  };
  const Case cases[] = {
      // A FIFO without a writer would block the open for ever.
      {fifo, "读取文件 " + fifo + " 失败: 不是普通文件（管道、设备或套接字）"},
      {"/dev/zero", "读取文件 /dev/zero 失败: 不是普通文件（管道、设备或套接字）"},
      {sock, "打开文件 " + sock + " 失败: No such device or address"},
      {dir.path, "读取文件 " + dir.path + " 失败: 这是一个文件夹"},
      {dir / "文.txt", ""},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    Error err = readRegularFile(c.path, out, 1 << 20);
    if (c.wantErr.empty()) {
      EXPECT_FALSE(err) << c.path << ": " << err.message();
      EXPECT_EQ(out, "正文");
    } else {
      ASSERT_TRUE(err) << c.path;
      EXPECT_EQ(err.message(), c.wantErr);
      EXPECT_EQ(out, "") << c.path;
    }
  }
  ::close(fd);
}

}  // namespace
}  // namespace kestrin
