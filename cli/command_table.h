// command_table.h — every subcommand of the command-line tool with its usage, options and
// examples, in Chinese and English. The help, the manual page and the bash completion are
// written from this one table, and every option a subcommand is given is checked against it
// before the subcommand runs. A new option is one entry in its subcommand's list.
#pragma once
#include <string_view>
#include <vector>

namespace kestrin::cli {

// Text is one sentence or line in both languages.
struct Text {
  const char* zh;
  const char* en;
};

// Lang is the language of the help.
enum class Lang { Chinese, English };

// helpLanguage is Chinese when the locale (LC_ALL, else LC_MESSAGES, else LANG) starts with
// "zh", English otherwise.
Lang helpLanguage();

// pick returns the text in lang.
inline const char* pick(const Text& t, Lang lang) { return lang == Lang::Chinese ? t.zh : t.en; }

// Complete says what the shell offers for an operand or an option's value.
enum class Complete { Nothing, File, Folder, Template, Command, Words };

// OptionEntry is one option of a subcommand.
struct OptionEntry {
  const char* name;               // "--rows", "-o"
  const char* value = nullptr;    // the value's placeholder ("FILE"); nullptr for a flag
  Text help{"", ""};
  Complete complete = Complete::Nothing;  // for the value
  const char* words = "";         // the values offered with Complete::Words
};

// Example is a command line and what it does.
struct Example {
  const char* line;
  Text what;
};

// CommandEntry is one subcommand.
struct CommandEntry {
  const char* name;
  Text summary;                          // one line for the list of subcommands
  std::vector<const char*> usage;        // the forms after "kestrin ", one a line
  Text description;                      // a paragraph: operands, output, what else to know
  std::vector<OptionEntry> options;       // -h/--help and -v/--verbose go without saying
  std::vector<Example> examples;
  Complete operand = Complete::Nothing;  // what the shell offers for an operand
  const char* operandWords = "";         // with Complete::Words
};

// commandTable lists the subcommands in the order the help shows them.
const std::vector<CommandEntry>& commandTable();

// findCommand returns the subcommand of that name, or nullptr.
const CommandEntry* findCommand(std::string_view name);

// findOption returns the option of the subcommand with that name, or nullptr.
const OptionEntry* findOption(const CommandEntry& command, std::string_view name);

// The options that every subcommand and the tool itself accept.
inline constexpr std::string_view kHelpShort = "-h", kHelpLong = "--help";
inline constexpr std::string_view kVerboseShort = "-v", kVerboseLong = "--verbose";
inline constexpr std::string_view kVersion = "--version";

}  // namespace kestrin::cli
