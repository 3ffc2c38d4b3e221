// help.h — the help of the command-line tool, written from the command table, and the check
// of a subcommand's options against it.
#pragma once
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/command_table.h"

namespace kestrin::cli {

// overviewHelp is the answer to "kestrin --help": the usage, every subcommand with one line,
// the options of the tool itself. title is the first line after the usage (name and version).
std::string overviewHelp(Lang lang, const std::string& title);

// commandHelp is the answer to "kestrin CMD --help": the usage, a paragraph, every option with
// a sentence, the examples.
std::string commandHelp(const CommandEntry& command, Lang lang);

// usageLine is "kestrin " + the command's forms, joined by " | ", for the usage errors.
std::string usageLine(const CommandEntry& command);

// OptionScan is what scanOptions found among a subcommand's arguments.
struct OptionScan {
  bool help = false;     // -h or --help
  bool verbose = false;  // -v or --verbose
  std::string problem;   // a short Chinese reason for wrong usage, "" when none
  Args rest;             // the arguments without -h, --help, -v and --verbose
};

// scanOptions checks every option before "--" against the command's table: an option the
// table does not name, or one that wants a value and stands last, is a problem. The value of
// an option is never taken for an option itself, so "--set -v" sets a field named "-v".
OptionScan scanOptions(const CommandEntry& command, const Args& args);

}  // namespace kestrin::cli
