// Rules every subcommand of the command-line tool shares: "--" ends the options, and a source
// that is not a regular file is refused at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::TempDir;

// inFolder runs kestrin in dir, so that a relative name starting with "-" can be given.
test::ProcessResult inFolder(const std::string& dir, const std::vector<std::string>& args,
                             const std::string& home) {
  std::vector<std::string> argv = {"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", dir,
                                   test::cliPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::runProcess(argv, {{"APPDATA", home},
                                 {"KESTRIN_API_KEY", std::nullopt},
                                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/no-bus"},
                                 {"DISPLAY", std::nullopt}});
}

TEST(Cli, DoubleDashEndsTheOptionsOfEveryCommand) {
  TempDir home, work;
  test::writeText(work / "-来函.txt", "关于开展检查的通知\n");
  test::writeText(work / "--detect.txt", "一个名叫 --detect.txt 的文件\n");
  // A template of the user's whose name starts with a dash.
  std::filesystem::create_directories(home / "kestrin-ui/data/fill_templates");
  std::filesystem::copy_file(test::sourceDir() + "/data/fill_templates/02.函件.docx",
                             home / "kestrin-ui/data/fill_templates/-草稿.docx");
  struct Case {
    std::vector<std::string> args;
    int wantExit;
    std::string wantOut, wantErr;  // texts the output must contain
  };
  const Case cases[] = {
      {{"text", "--", "-来函.txt"}, 0, "关于开展检查的通知", ""},
      {{"text", "-来函.txt"}, 2, "", "用法: kestrin text [--] FILE"},
      {{"fields", "--", "-草稿"}, 0, "标题\n", ""},
      {{"fields", "-草稿"}, 2, "", "用法: kestrin fields"},
      {{"fill", "-o", "草稿.docx", "--", "-草稿"}, 0, "", ""},
      {{"fill", "-o", "草稿.docx", "-草稿"}, 2, "", "未知选项: -草稿"},
      {{"fill", "--", "-o", "x.docx", "-草稿"}, 2, "", "多余的参数: x.docx"},
      // The file is read; without model settings the offline reader answers from it.
      {{"extract", "--template", "02.函件", "--", "-来函.txt"}, 0, "关于开展检查的通知",
       "未配置模型"},
      {{"extract", "--template", "02.函件", "--", "--detect.txt"}, 0,
       "一个名叫 --detect.txt 的文件", "未配置模型"},
      {{"extract", "--template", "02.函件", "-来函.txt"}, 2, "", "用法: kestrin extract"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    auto r = inFolder(work.path, c.args, home.path);
    EXPECT_EQ(r.exitCode, c.wantExit) << name << r.err;
    EXPECT_NE(r.out.find(c.wantOut), std::string::npos) << name << r.out;
    EXPECT_NE(r.err.find(c.wantErr), std::string::npos) << name << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(work / "草稿.docx"));
}

TEST(Cli, SourcesThatAreNotFilesAreRefusedAtOnce) {
  TempDir home, work;
  std::string fifo = work / "来函.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Without a writer, opening the FIFO would wait for ever; "timeout" turns that into 124.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"text", fifo}, {"extract", "--template", "02.函件", fifo}, {"text", "/dev/zero"}}) {
    args.insert(args.begin(), {"timeout", "20", test::cliPath()});
    auto r = test::runProcess(args, {{"APPDATA", home.path}});
    EXPECT_EQ(r.exitCode, 1) << args[3] << ": " << r.err;
    EXPECT_NE(r.err.find("不是普通文件（管道、设备或套接字）"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace kestrin
