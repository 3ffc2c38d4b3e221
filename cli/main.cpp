// kestrin — the command-line tool over the same back end as the desktop program.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "backend/base/embed_data.h"
#include "backend/base/fsutil.h"
#include "backend/office/child_roles.h"
#include "backend/office/wordcom.h"
#include "backend/service.h"
#include "cli/commands.h"

namespace kestrin::cli {

int usageError(const std::string& usage) {
  std::fprintf(stderr, "用法: %s\n", usage.c_str());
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

using Command = int (*)(const kestrin::cli::Args&);

const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> table = {
      {"templates", kestrin::cli::cmdTemplates},
      {"fields", kestrin::cli::cmdFields},
      {"fill", kestrin::cli::cmdFill},
      {"text", kestrin::cli::cmdText},
      {"config", kestrin::cli::cmdConfig},
      {"pdf", kestrin::cli::cmdPDF},
      {"preview", kestrin::cli::cmdPreview},
      {"extract", kestrin::cli::cmdExtract},
      {"batch", kestrin::cli::cmdBatch},
      {"check", kestrin::cli::cmdCheck},
  };
  return table;
}

int printUsage() {
  std::string names;
  for (const auto& [name, fn] : commands()) names += (names.empty() ? "" : " | ") + name;
  return kestrin::cli::usageError("kestrin " + names + " …");
}

}  // namespace

int main(int argc, char** argv) {
  // The tool starts itself as its office engine (and a script may start it as the preview
  // renderer), as the desktop program does.
  if (int code = 0; kestrin::runChildRole(argc, argv, code)) return code;
  if (argc < 2) return printUsage();
  auto it = commands().find(argv[1]);
  if (it == commands().end()) return printUsage();
  kestrin::cleanupOfficeOnSignals();
  kestrin::removeStaleOfficeFiles();
  kestrin::ensureEmbeddedData();
  kestrin::Init();
  int status = it->second(kestrin::cli::Args(argv + 2, argv + argc));
  kestrin::waitForSignalExit();
  kestrin::CleanupOfficeProcesses();
  kestrin::removeTempsOfThisRun();
  return status;
}
