// kestrin — the command-line tool over the same back end as the desktop program.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "backend/base/embed_data.h"
#include "backend/base/fsutil.h"
#include "backend/base/log.h"
#include "backend/base/version.h"
#include "backend/office/child_roles.h"
#include "backend/office/wordcom.h"
#include "backend/service.h"
#include "cli/commands.h"
#include "cli/help.h"

namespace kestrin::cli {

namespace {

const CommandEntry*& currentCommand() {
  static const CommandEntry* command = nullptr;
  return command;
}

}  // namespace

int usageError() {
  if (const CommandEntry* c = currentCommand()) {
    std::fprintf(stderr, "用法: %s\n详见 kestrin %s --help\n", usageLine(*c).c_str(), c->name);
  } else {
    std::fprintf(stderr, "用法: kestrin [-v] <子命令> [选项] [参数]\n详见 kestrin --help\n");
  }
  return 2;
}

int failure(const std::string& message) {
  // Work that a Ctrl-C or a termination cut short fails on its way out; that is no failure
  // to report.
  if (!kestrin::endingBySignal()) std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

}  // namespace kestrin::cli

namespace {

using kestrin::cli::CommandEntry;
using Command = int (*)(const kestrin::cli::Args&);

const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> table = {
      {"templates", kestrin::cli::cmdTemplates},
      {"fields", kestrin::cli::cmdFields},
      {"fill", kestrin::cli::cmdFill},
      {"text", kestrin::cli::cmdText},
      {"config", kestrin::cli::cmdConfig},
      {"pdf", kestrin::cli::cmdPDF},
      {"ofd", kestrin::cli::cmdOFD},
      {"preview", kestrin::cli::cmdPreview},
      {"extract", kestrin::cli::cmdExtract},
      {"batch", kestrin::cli::cmdBatch},
      {"check", kestrin::cli::cmdCheck},
  };
  return table;
}

std::string title() { return "墨衡 kestrin " + kestrin::programVersionText(); }

int printText(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// wrongUsage reports a problem with the tool's own arguments and returns 2.
int wrongUsage(const std::string& problem) {
  std::fprintf(stderr, "%s\n", problem.c_str());
  return kestrin::cli::usageError();
}

// help answers "kestrin help [CMD]".
int help(const kestrin::cli::Args& args) {
  const auto lang = kestrin::cli::helpLanguage();
  if (args.empty()) return printText(kestrin::cli::overviewHelp(lang, title()));
  const bool self = args[0] == kestrin::cli::kHelpShort || args[0] == kestrin::cli::kHelpLong;
  const CommandEntry* c =
      args.size() == 1 ? kestrin::cli::findCommand(self ? "help" : args[0]) : nullptr;
  if (!c) return wrongUsage(args.size() == 1 ? "未知子命令: " + args[0] : "多余的参数: " + args[1]);
  return printText(kestrin::cli::commandHelp(*c, lang));
}

// logWanted reads KESTRIN_LOG: any value but "" and "0" turns the log on.
bool logWanted() {
  const char* v = std::getenv("KESTRIN_LOG");
  return v && *v && std::string_view(v) != "0";
}

}  // namespace

int main(int argc, char** argv) {
  // The tool starts itself as its office engine (and a script may start it as the preview
  // renderer), as the desktop program does.
  if (int code = 0; kestrin::runChildRole(argc, argv, code)) return code;

  // The options of the tool itself stand before the subcommand.
  bool verbose = logWanted();
  int first = 1;
  for (; first < argc && argv[first][0] == '-' && argv[first][1] != '\0'; ++first) {
    const std::string_view a = argv[first];
    if (a == kestrin::cli::kVerboseShort || a == kestrin::cli::kVerboseLong) {
      verbose = true;
    } else if (a == kestrin::cli::kHelpShort || a == kestrin::cli::kHelpLong) {
      return help({});
    } else if (a == kestrin::cli::kVersion) {
      return printText(title() + "\n" + kestrin::programLicenceText());
    } else {
      return wrongUsage("未知选项: " + std::string(a));
    }
  }
  if (first >= argc) return kestrin::cli::usageError();
  const std::string name = argv[first];
  kestrin::cli::Args rawArgs(argv + first + 1, argv + argc);
  if (name == "help") return help(rawArgs);

  const CommandEntry* entry = kestrin::cli::findCommand(name);
  auto it = commands().find(name);
  if (!entry || it == commands().end()) return wrongUsage("未知子命令: " + name);
  kestrin::cli::currentCommand() = entry;
  kestrin::cli::OptionScan scan = kestrin::cli::scanOptions(*entry, rawArgs);
  if (scan.help) return printText(kestrin::cli::commandHelp(*entry, kestrin::cli::helpLanguage()));
  if (!scan.problem.empty()) return wrongUsage(scan.problem);

  // The log is for finding out why; a script reads only the output, the errors and the
  // warnings about its result, which the subcommands write to standard error themselves.
  if (!verbose && !scan.verbose) kestrin::setLogSink([](const std::string&) {});
  kestrin::logLine("[cli] " + title() + ": kestrin " + name);

  kestrin::cleanupOfficeOnSignals();
  kestrin::removeStaleOfficeFiles();
  kestrin::ensureEmbeddedData();
  kestrin::Init();
  int status = it->second(scan.rest);
  kestrin::waitForSignalExit();
  kestrin::CleanupOfficeProcesses();
  kestrin::removeTempsOfThisRun();
  return status;
}
