// The bash completion and the manual pages the build writes from the command table.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/command_table.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

std::string docsDir() {
  return (std::filesystem::path(test::cliPath()).parent_path().parent_path() / "packaging/docs")
      .string();
}

// complete runs the completion function as bash would for the words typed so far; the last
// word is the one being completed.
std::string complete(const std::vector<std::string>& typed, const std::string& home) {
  std::vector<std::string> argv = {
      "bash", "-c",
      "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
      "_kestrin; printf '%s\\n' \"${COMPREPLY[@]}\"",
      "bash", docsDir() + "/bash-completion/kestrin", test::cliPath()};
  argv.insert(argv.end(), typed.begin(), typed.end());
  return test::runProcess(argv, {{"APPDATA", home}}).out;
}

TEST(CliCompletion, SubcommandsOptionsAndTemplateIDs) {
  test::TempDir home;
  std::string all;
  for (const cli::CommandEntry& c : cli::commandTable()) all += std::string(c.name) + "\n";
  struct Case {
    std::vector<std::string> typed;
    std::string want;
  };
  const Case cases[] = {
      {{""}, all},
      {{"b"}, "batch\n"},
      {{"-v", "fi"}, "fields\nfill\n"},
      {{"--ver"}, "--version\n--verbose\n"},
      {{"batch", "--f"}, "--format\n"},
      {{"batch", "02.函件", "--format", ""}, "docx\npdf\nofd\nboth\nall\n"},
      {{"check", "02.函件", "--"}, "--values\n--json\n--verbose\n--help\n"},
      {{"fill", "0"}, "01.报告请示\n02.函件\n03.公告通知\n04.会议纪要\n"},
      {{"pdf", "--set", "x=1", "03"}, "03.公告通知\n"},
      {{"extract", "--template", "04"}, "04.会议纪要\n"},
      {{"help", "ba"}, "batch\n"},
      {{"config", ""}, "show\nset\n"},
      {{"fill", "02.函件", "--set", ""}, "\n"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& w : c.typed) name += w + "|";
    EXPECT_EQ(complete(c.typed, home.path), c.want) << name;
  }
}

TEST(CliManual, EveryPageRendersCleanAndNamesEverySubcommand) {
  for (const char* page : {"man/man1/kestrin.1", "man/zh_CN/man1/kestrin.1",
                           "man/man1/kestrin-ui.1", "man/zh_CN/man1/kestrin-ui.1"}) {
    const std::string path = docsDir() + "/" + page;
    auto r = test::runProcess({"man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", path},
                              {{"MANWIDTH", "100"}, {"LC_ALL", "C.UTF-8"}, {"MAN_DISABLE_SECCOMP", "1"}});
    ASSERT_EQ(r.exitCode, 0) << page << "\n" << r.err;
    EXPECT_EQ(r.err, "") << page;
    if (std::string(page).find("kestrin-ui") != std::string::npos) continue;
    // The renderer may mark bold with backspaces; drop them before looking for words.
    std::string text;
    for (size_t i = 0; i < r.out.size(); ++i) {
      if (i + 1 < r.out.size() && r.out[i + 1] == '\b') ++i;
      else if (r.out[i] != '\b') text += r.out[i];
    }
    for (const cli::CommandEntry& c : cli::commandTable()) {
      EXPECT_NE(text.find(std::string("kestrin ") + c.usage[0]), std::string::npos)
          << page << " " << c.name;
      for (const cli::OptionEntry& o : c.options)
        EXPECT_NE(text.find(o.name), std::string::npos) << page << " " << c.name << " " << o.name;
    }
    for (const char* status : {"130", "143", "--json", "KESTRIN_LOG"})
      EXPECT_NE(text.find(status), std::string::npos) << page << " " << status;
  }
}

}  // namespace
}  // namespace kestrin
