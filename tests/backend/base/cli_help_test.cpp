// The command line explains itself, stays quiet unless asked, and answers scripts in JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/command_table.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::TempDir;

std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// run starts kestrin with the help language chosen by LANG alone.
test::ProcessResult run(const std::vector<std::string>& args, const std::string& home,
                        const std::string& lang = "zh_CN.UTF-8",
                        std::optional<std::string> log = std::nullopt) {
  std::vector<std::string> argv = {test::cliPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::runProcess(argv, {{"APPDATA", home},
                                 {"LANG", lang},
                                 {"LC_ALL", std::nullopt},
                                 {"LC_MESSAGES", std::nullopt},
                                 {"KESTRIN_LOG", log}});
}

TEST(CliHelp, ExitStatusAndFirstLine) {
  TempDir home;
  struct Case {
    std::vector<std::string> args;
    const char* lang;
    int exit;
    std::string firstOut, firstErr;  // the first line of standard output / error
  };
  const Case cases[] = {
      {{"--help"}, "zh_CN.UTF-8", 0, "用法: kestrin [-v] <子命令> [选项] [参数]", ""},
      {{"-h"}, "C.UTF-8", 0, "Usage: kestrin [-v] <command> [options] [arguments]", ""},
      {{"help"}, "zh_CN.UTF-8", 0, "用法: kestrin [-v] <子命令> [选项] [参数]", ""},
      {{"help", "fill"}, "zh_CN.UTF-8", 0,
       "用法: kestrin fill ID -o OUT.docx [--preview] [--auto-blank-lines] [--set NAME=VALUE]... "
       "[--values FILE.json]", ""},
      {{"batch", "--help"}, "en_US.UTF-8", 0,
       "Usage: kestrin batch ID --rows FILE -o DIR [--format docx|pdf|ofd|both|all] [--name PATTERN] "
       "[--jobs N] [--shard K/N] [--overwrite]", ""},
      {{"-v", "config", "-h"}, "zh_CN.UTF-8", 0, "用法: kestrin config show", ""},
      // Help wins over whatever else the line holds; after "--" it is an operand.
      {{"fill", "--bogus", "--help"}, "zh_CN.UTF-8", 0, "用法: kestrin fill ID -o OUT.docx", ""},
      {{"text", "--", "--help"}, "zh_CN.UTF-8", 1, "", "打开文件 "},
      {{"--version"}, "zh_CN.UTF-8", 0, "墨衡 kestrin 0.3.0", ""},
      {{}, "zh_CN.UTF-8", 2, "", "用法: kestrin [-v] <子命令> [选项] [参数]"},
      {{"nonsense"}, "zh_CN.UTF-8", 2, "", "未知子命令: nonsense"},
      {{"--nonsense"}, "zh_CN.UTF-8", 2, "", "未知选项: --nonsense"},
      {{"help", "nonsense"}, "zh_CN.UTF-8", 2, "", "未知子命令: nonsense"},
      {{"fill", "02.函件", "--bogus"}, "C", 2, "", "未知选项: --bogus"},
      {{"pdf", "02.函件", "-o", home / "x.pdf", "--preview"}, "C", 2, "", "未知选项: --preview"},
      {{"batch", "02.函件", "--rows"}, "C", 2, "", "--rows 后缺少参数"},
      // The value of an option is never taken for an option.
      {{"fill", "02.函件", "-o", home / "x.docx", "--set", "-v"}, "C", 2, "",
       "--set 需要 NAME=VALUE 形式: -v"},
      // Text that is not UTF-8 (a GBK terminal) is refused before anything is laid out.
      {{"ofd", "02.函件", "-o", home / "x.ofd", "--set", "标题=关于\xB2\xE2\xCA\xD4的函"}, "C", 2, "",
       "--set 标题 的值不是有效的 UTF-8 文本（请检查终端或脚本的字符编码）"},
      {{"fill", "02.函件", "-o", home / "x.docx", "--set", "正\xFF文=甲"}, "C", 2, "",
       "--set 正\uFFFD文 的值不是有效的 UTF-8 文本"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    auto r = run(c.args, home.path, c.lang);
    EXPECT_EQ(r.exitCode, c.exit) << name << "\n" << r.err;
    EXPECT_TRUE(firstLine(r.out).starts_with(c.firstOut)) << name << "\n" << r.out;
    EXPECT_TRUE(firstLine(r.err).starts_with(c.firstErr)) << name << "\n" << r.err;
    if (c.exit == 2 && !c.args.empty() && !c.args[0].starts_with("-") && c.args[0] != "help" &&
        c.args[0] != "nonsense") {
      EXPECT_NE(r.err.find("详见 kestrin " + c.args[0] + " --help"), std::string::npos) << r.err;
    }
  }
}

// The version names the licence the program is given under, as the package does.
TEST(CliHelp, VersionNamesTheLicence) {
  TempDir home;
  auto r = run({"--version"}, home.path, "C.UTF-8");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("GPL-3.0-or-later"), std::string::npos) << r.out;
  const std::string copyright = test::readText(std::string(KESTRIN_SOURCE_DIR) + "/packaging/copyright");
  EXPECT_NE(copyright.find("License: GPL-3+"), std::string::npos);
  EXPECT_EQ(copyright.find("proprietary"), std::string::npos);
  const std::string metainfo =
      test::readText(std::string(KESTRIN_SOURCE_DIR) + "/packaging/kestrin.metainfo.xml.in");
  EXPECT_NE(metainfo.find("<project_license>GPL-3.0-or-later</project_license>"), std::string::npos);
}

// Every subcommand of the table runs and has its help, which names every option it takes.
TEST(CliHelp, EverySubcommandExplainsEveryOption) {
  TempDir home;
  auto list = run({"--help"}, home.path, "C.UTF-8");
  ASSERT_EQ(list.exitCode, 0);
  for (const cli::CommandEntry& c : cli::commandTable()) {
    EXPECT_NE(list.out.find(std::string("\n  ") + c.name + " "), std::string::npos) << c.name;
    for (const char* lang : {"zh_CN.UTF-8", "en_GB.UTF-8"}) {
      auto r = run({c.name, "--help"}, home.path, lang);
      ASSERT_EQ(r.exitCode, 0) << c.name << " " << lang << "\n" << r.err;
      EXPECT_EQ(r.err, "") << c.name;
      for (const cli::OptionEntry& o : c.options)
        EXPECT_NE(r.out.find(std::string("\n  ") + o.name), std::string::npos)
            << c.name << " " << o.name << "\n" << r.out;
      EXPECT_NE(r.out.find(lang[0] == 'z' ? "\n示例:\n  kestrin " : "\nExamples:\n  kestrin "),
                std::string::npos)
          << c.name << "\n" << r.out;
    }
  }
}

TEST(CliQuiet, LogLinesOnlyWhenAsked) {
  TempDir home;
  const std::string out = home / "函.docx";
  const std::vector<std::string> fill = {"fill", "02.函件", "-o", out, "--set", "标题=关于某事的函"};
  auto quiet = run(fill, home.path);
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");

  // The first start copies the built-in files, which the log tells when asked.
  std::vector<std::string> verbose = fill;
  verbose.insert(verbose.begin() + 1, "-v");
  for (const auto& [args, log] : std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>>{
           {verbose, std::nullopt}, {fill, "1"}}) {
    TempDir fresh;
    auto r = run(args, fresh.path, "zh_CN.UTF-8", log);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(firstLine(r.err).find(" [cli] 墨衡 kestrin 0.3.0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[data] 已从程序内嵌更新本地文件: fill_templates/02.函件.docx"), std::string::npos)
        << r.err;
  }
  // KESTRIN_LOG=0 is off.
  EXPECT_EQ(run(fill, home.path, "zh_CN.UTF-8", "0").err, "");

  // A warning about the result shows without -v, alone.
  auto warned = run({"fill", "02.函件", "-o", out, "--set", "无此字段=x"}, home.path);
  ASSERT_EQ(warned.exitCode, 0) << warned.err;
  EXPECT_EQ(warned.err, "模板 02.函件 没有字段 无此字段，已忽略\n");
}

TEST(CliJSON, TemplatesAndFieldsAsArraysOfTheSameLines) {
  TempDir home;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"templates"}, {"fields", "03.公告通知"}}) {
    auto text = run(args, home.path);
    std::vector<std::string> withJSON = args;
    withJSON.push_back("--json");
    auto json = run(withJSON, home.path);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    ASSERT_EQ(json.exitCode, 0) << json.err;
    std::string lines;
    for (const auto& item : nlohmann::json::parse(json.out)) lines += item.get<std::string>() + "\n";
    EXPECT_EQ(lines, text.out) << args[0];
    EXPECT_TRUE(json.out.ends_with("]\n")) << json.out;
  }
  EXPECT_EQ(run({"templates", "--json", "x"}, home.path).exitCode, 2);
  EXPECT_EQ(run({"fields", "--json"}, home.path).exitCode, 2);
}

}  // namespace
}  // namespace kestrin
