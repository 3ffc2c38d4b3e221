// The two executables as a user or the desktop program starts them.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::runProcess;
using test::TempDir;

TEST(RendererMode, TooFewArgumentsExitTwoAndWriteNothing) {
  TempDir dir;
  std::string out = dir / "out";
  auto r = runProcess({test::uiPath(), "--as-preview-renderer", out});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(RendererMode, FailureCreatesFolderAndWritesExactMessage) {
  TempDir dir;
  std::string out = dir / "a/b/pages";
  auto r = runProcess({test::uiPath(), "--as-preview-renderer", dir / "missing.docx", out, "x"},
                      {{"APPDATA", dir / "appdata"}});
  EXPECT_EQ(r.exitCode, 1);
  std::string msg = test::readText(out + "/error.txt");
  EXPECT_FALSE(msg.empty());
  EXPECT_NE(msg.back(), '\n');
  // The renderer mode copies nothing into the data folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "appdata"));
}

TEST(RendererMode, UnusableOutputFolderIsReported) {
  TempDir dir;
  test::writeText(dir / "file", "x");
  auto r = runProcess({test::uiPath(), "--as-preview-renderer", "x.docx", dir / "file/sub"});
  EXPECT_EQ(r.exitCode, 1);
}

TEST(Cli, TemplatesListsBuiltinsAndCopiesData) {
  TempDir home;
  auto r = runProcess({test::cliPath(), "-v", "templates"}, {{"APPDATA", home.path}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "01.报告请示\n02.函件\n03.公告通知\n04.会议纪要\n");
  for (const char* rel : {"fill_llm.yaml", "fill_templates/01.报告请示.docx",
                          "fill_templates/04.会议纪要.docx"}) {
    EXPECT_TRUE(std::filesystem::exists(home / (std::string("kestrin-ui/data/") + rel))) << rel;
    EXPECT_NE(r.err.find(std::string("[data] 已从程序内嵌更新本地文件: ") + rel),
              std::string::npos);
  }
  auto again = runProcess({test::cliPath(), "-v", "templates"}, {{"APPDATA", home.path}});
  EXPECT_EQ(again.err.find("[data]"), std::string::npos) << again.err;
}

TEST(Cli, WrongUsageExitsTwo) {
  EXPECT_EQ(runProcess({test::cliPath()}).exitCode, 2);
  EXPECT_EQ(runProcess({test::cliPath(), "nonsense"}).exitCode, 2);
  EXPECT_EQ(runProcess({test::cliPath(), "templates", "extra"}).exitCode, 2);
}

}  // namespace
}  // namespace kestrin
