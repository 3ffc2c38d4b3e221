#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "backend/base/datadir.h"
#include "backend/base/embed_data.h"
#include "backend/base/fsutil.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::LogCapture;
using test::ScopedEnv;
using test::TempDir;

const std::vector<std::string> kBuiltinRel = {
    "fill_llm.yaml", "fill_templates/01.报告请示.docx", "fill_templates/02.函件.docx",
    "fill_templates/03.公告通知.docx", "fill_templates/04.会议纪要.docx"};

TEST(BuiltinFiles, ListedInCopyOrderWithTheirBytes) {
  std::vector<std::string> paths;
  for (const auto& f : builtinFiles()) paths.push_back(f.path);
  std::vector<std::string> want = {"data", "data/fill_llm.yaml", "data/fill_templates"};
  for (size_t i = 1; i < kBuiltinRel.size(); ++i) want.push_back("data/" + kBuiltinRel[i]);
  EXPECT_EQ(paths, want);
  for (const auto& f : builtinFiles()) {
    if (f.isDir) continue;
    EXPECT_EQ(std::string(f.bytes), test::readText(test::sourceDir() + "/" + f.path)) << f.path;
  }
}

TEST(EnsureEmbeddedData, FirstStartWritesAllThenNothing) {
  TempDir home;
  ScopedEnv appdata("APPDATA", home.path);
  std::string target = home / "kestrin-ui/data";
  {
    LogCapture log;
    ensureEmbeddedData();
    std::vector<std::string> want;
    for (const auto& rel : kBuiltinRel) want.push_back("[data] 已从程序内嵌更新本地文件: " + rel);
    EXPECT_EQ(log.lines(), want);
    for (const auto& rel : kBuiltinRel) EXPECT_TRUE(pathExists(target + "/" + rel)) << rel;
  }
  {
    LogCapture log;
    ensureEmbeddedData();
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST(EnsureEmbeddedData, RestoresEditedFilesAndLeavesOthersAlone) {
  TempDir home;
  ScopedEnv appdata("APPDATA", home.path);
  std::string target = home / "kestrin-ui/data";
  ensureEmbeddedData();
  test::writeText(target + "/fill_llm.yaml", "edited: true\n");
  test::writeText(target + "/fill_llm_user.yaml", "model: mine\n");
  test::writeText(target + "/fill_templates/05.通报.docx", "user template");
  LogCapture log;
  ensureEmbeddedData();
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[data] 已从程序内嵌更新本地文件: fill_llm.yaml"});
  EXPECT_TRUE(sameContent(target + "/fill_llm.yaml", builtinFiles()[1].bytes));
  EXPECT_EQ(test::readText(target + "/fill_llm_user.yaml"), "model: mine\n");
  EXPECT_EQ(test::readText(target + "/fill_templates/05.通报.docx"), "user template");
}

TEST(EnsureEmbeddedData, UnwritableFileIsLoggedAndTheRestContinues) {
  TempDir home;
  std::string target = home / "data";
  // A folder where a file should go makes that one write fail.
  std::filesystem::create_directories(target + "/fill_llm.yaml");
  LogCapture log;
  ensureEmbeddedDataIn(target, builtinFiles());
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[0].starts_with("[data] 同步内嵌文件失败（下次启动重试）: " + target +
                                   "/fill_llm.yaml -> "))
      << lines[0];
  EXPECT_EQ(lines[1], "[data] 已从程序内嵌更新本地文件: fill_templates/01.报告请示.docx");
}

TEST(EnsureEmbeddedData, NoBaseFolderDoesNothing) {
  ScopedEnv a("APPDATA", std::nullopt), x("XDG_DATA_HOME", std::nullopt), h("HOME", std::nullopt);
  LogCapture log;
  ensureEmbeddedData();
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(userDataDir(), "");
}

TEST(SameContent, Cases) {
  TempDir dir;
  test::writeText(dir / "a", "abc");
  EXPECT_TRUE(sameContent(dir / "a", "abc"));
  EXPECT_FALSE(sameContent(dir / "a", "abd"));
  EXPECT_FALSE(sameContent(dir / "a", "abcd"));
  EXPECT_FALSE(sameContent(dir / "missing", ""));
}

TEST(DataDir, FallsBackInOrder) {
  TempDir home, work;
  std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(work.path);
  {
    ScopedEnv appdata("APPDATA", home.path);
    // Nothing exists yet: no data folder beside the test binary either.
    EXPECT_EQ(DataDir(), "");
    EXPECT_EQ(fillTemplatesDir(), "");
    EXPECT_EQ(llmConfigDir(),
              std::filesystem::path(executablePath()).parent_path().string() + "/data");
    std::filesystem::create_directories(work / "data");
    EXPECT_EQ(DataDir(), work / "data");
    std::filesystem::create_directories(home / "kestrin-ui/data");
    EXPECT_EQ(DataDir(), home / "kestrin-ui/data");
    EXPECT_EQ(fillTemplatesDir(), home / "kestrin-ui/data/fill_templates");
    EXPECT_EQ(llmConfigDir(), home / "kestrin-ui/data");
  }
  {
    ScopedEnv appdata("APPDATA", ""), xdg("XDG_DATA_HOME", home / "xdg");
    EXPECT_EQ(userDataDir(), home / "xdg/kestrin-ui/data");
    EXPECT_EQ(DataDir(), work / "data");
  }
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace kestrin
