// kestrin batch as a script or a job runner uses it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "tests/support/batch_fixtures.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

struct CliHome {
  test::TempDir home;
  std::string tmp = home / "tmp";
  std::string rows = home / "名单.csv";
  CliHome() {
    std::filesystem::create_directories(tmp);
    test::writeText(rows, test::letterRowsCSV());
  }
  test::ProcessResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {test::cliPath(), "batch"});
    return test::runProcess(args, {{"APPDATA", home.path}, {"TMPDIR", tmp}});
  }
};

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(CliBatch, WritesOneDocumentPerRowAndSumsUp) {
  CliHome h;
  const std::string out = h.home / "out";
  auto r = h.run({"02.函件", "--rows", h.rows, "-o", out, "--jobs", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "表格列“备注”不是模板 02.函件 的字段，已忽略\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "已生成 4 份，失败 0 份，用时 ")) << r.err;
  EXPECT_FALSE(contains(r.err, "\r")) << "no progress bar when standard error is no terminal";
  EXPECT_EQ(test::fileNames(out),
            (std::vector<std::string>{"4.docx", "关于商请协助检查的函.docx",
                                      "关于商请协助检查的函（2）.docx", "关于报送统计_数据的函.docx"}));
  EXPECT_TRUE(std::filesystem::is_empty(h.tmp));

  // The same command again replaces nothing, and sweeps up the half-written copy of a
  // document that a killed run left.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string leftover = out + "/.ks-" + std::to_string(gone) + "-abcdefghij.tmp";
  test::writeText(leftover, "a user's document");
  r = h.run({"02.函件", "--rows", h.rows, "-o", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "已生成 0 份，失败 0 份，跳过 4 份（文件已存在）")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(leftover));
}

TEST(CliBatch, FailedRowsAreListedAndTheExitStatusIsOne) {
  CliHome h;
  const std::string out = h.home / "out";
  std::filesystem::create_directories(out + "/关于报送统计_数据的函.docx");
  auto r = h.run({"02.函件", "--rows", h.rows, "-o", out});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const size_t listed = r.err.find("第 2 行: 写出文件失败: 已有同名文件夹 ");
  const size_t summary = r.err.find("已生成 3 份，失败 1 份");
  ASSERT_NE(listed, std::string::npos) << r.err;
  ASSERT_NE(summary, std::string::npos) << r.err;
  EXPECT_LT(listed, summary) << "the summary is the last line";
  EXPECT_EQ(test::fileNames(out).size(), 4u) << "the good rows' documents stay";
}

TEST(CliBatch, NamePatternAndShard) {
  CliHome h;
  const std::string out = h.home / "out";
  // "--" ends the options: what follows is the template ID even when it looks like one.
  auto r = h.run({"--rows", h.rows, "-o", out, "--name", "{{行号}}-{{主送机关}}", "--shard", "1/3",
                  "--format", "docx", "--", "02.函件"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::fileNames(out),
            (std::vector<std::string>{"1-某市交通运输局.docx", "4-某市财政局.docx"}));
}

// writtenBy sums "已生成 N 份" over every summary line in err.
int writtenBy(const std::string& err) {
  int sum = 0;
  for (size_t at = err.find("已生成 "); at != std::string::npos; at = err.find("已生成 ", at + 1))
    sum += std::atoi(err.c_str() + at + std::string("已生成 ").size());
  return sum;
}

// Three shards of one batch side by side under GNU parallel, as on three machines sharing the
// output folder: every row is written once; after a lost file, the same run completes it.
TEST(CliBatch, ThreeShardsUnderGnuParallelWriteEveryRowOnce) {
  CliHome h;
  const std::string out = h.home / "out", rows = h.home / "十行.csv";
  std::string csv = "标题,主送机关\n";
  std::vector<std::string> want;
  for (int i = 1; i <= 10; ++i) {
    csv += "第" + std::to_string(i) + "号函,某局\n";
    want.push_back(std::to_string(i) + ".docx");
  }
  std::sort(want.begin(), want.end());
  test::writeText(rows, csv);
  const std::vector<std::string> argv = {
      "parallel", "--will-cite", "--halt", "never", test::cliPath(), "batch", "02.函件", "--rows",
      rows, "-o", out, "--name", "{{行号}}", "--shard", "{}/3", ":::", "0", "1", "2"};
  const std::map<std::string, std::optional<std::string>> env = {
      {"APPDATA", h.home.path}, {"TMPDIR", h.tmp}, {"HOME", h.home.path}};
  auto r = test::runProcess(argv, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::fileNames(out), want);
  EXPECT_EQ(writtenBy(r.err), 10) << r.err;

  std::filesystem::remove(out + "/4.docx");
  std::filesystem::remove(out + "/8.docx");
  r = test::runProcess(argv, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::fileNames(out), want);
  EXPECT_EQ(writtenBy(r.err), 2) << r.err;
}

TEST(CliBatch, WrongUsageAndWhatStopsTheStart) {
  CliHome h;
  const std::string out = h.home / "out";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"02.函件", "-o", out}, 2, "缺少 --rows 表格文件"},
      {{"02.函件", "--rows", h.rows}, 2, "缺少 -o 输出文件夹"},
      {{"--rows", h.rows, "-o", out}, 2, "缺少模板 ID"},
      {{"02.函件", "--rows", h.rows, "-o", out, "--format", "odt"}, 2, "--format 只能是 docx、pdf、ofd、both 或 all: odt"},
      {{"02.函件", "--rows", h.rows, "-o", out, "--shard", "3/3"}, 2, "--shard 需要 K/N 形式"},
      {{"02.函件", "--rows", h.rows, "-o", out, "--jobs", "0"}, 2, "--jobs 需要 1 到 9999 之间的整数"},
      {{"02.函件", "--rows", h.rows, "-o", out, "--name"}, 2, "--name 后缺少参数"},
      {{"02.函件", "--rows", h.rows, "-o", out, "--quick"}, 2, "未知选项: --quick"},
      {{"02.函件", "03.公告通知", "--rows", h.rows, "-o", out}, 2, "多余的参数: 03.公告通知"},
      {{"09.无", "--rows", h.rows, "-o", out}, 1, "未找到模板: 09.无"},
      {{"02.函件", "--rows", h.home / "无.csv", "-o", out}, 1, "打开文件 "},
      {{"02.函件", "--rows", h.rows, "-o", out, "--name", "{{单位}}"}, 1,
       "文件名模式中的 {{单位}} 不是模板的字段"},
  };
  for (const Case& c : cases) {
    auto r = h.run(c.args);
    EXPECT_EQ(r.exitCode, c.status) << c.message << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    if (c.status == 2) {
      EXPECT_TRUE(contains(r.err, "用法: kestrin batch ID --rows FILE -o DIR")) << r.err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace kestrin
