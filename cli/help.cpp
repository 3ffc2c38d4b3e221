#include "cli/help.h"

#include <algorithm>
#include <cctype>

namespace kestrin::cli {

namespace {

constexpr size_t kWidth = 80;  // the columns the help is wrapped to

// displayWidth counts a terminal's columns for one UTF-8 character starting with lead: two for
// the wide scripts (CJK and full-width forms), one for the rest.
size_t displayWidth(const std::string& s, size_t at, size_t& len) {
  const unsigned char lead = static_cast<unsigned char>(s[at]);
  len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  len = std::min(len, s.size() - at);
  return len >= 3 ? 2 : 1;
}

// wrap breaks text into lines of at most kWidth columns, the first going on from column first
// and the others indented by indent spaces. English breaks at spaces, Chinese between any two
// characters.
std::string wrap(const std::string& text, size_t first, size_t indent) {
  std::string out;
  size_t column = first;
  bool spaceBefore = false;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      spaceBefore = true;
      ++i;
      continue;
    }
    // The next piece that may not be broken: a wide character, or a run of narrow ones.
    size_t end = i, width = 0, len = 0;
    if (displayWidth(text, i, len) == 2) {
      end = i + len;
      width = 2;
    } else {
      while (end < text.size() && text[end] != ' ' && displayWidth(text, end, len) == 1) {
        end += len;
        width += 1;
      }
    }
    const bool lineHasText = column > indent || (column == first && first > indent);
    const size_t gap = spaceBefore && lineHasText ? 1 : 0;
    if (lineHasText && column + gap + width > kWidth) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    } else if (gap) {
      out += ' ';
      column += 1;
    }
    out.append(text, i, end - i);
    column += width;
    spaceBefore = false;
    i = end;
  }
  return out;
}

constexpr Text kHelpOption{"显示本说明", "show this help"};
constexpr Text kVerboseOption{"在标准错误上显示日志（也可设环境变量 KESTRIN_LOG=1）",
                              "show the log on standard error (or set KESTRIN_LOG=1)"};
constexpr Text kVersionOption{"显示版本", "show the version"};

// optionRows lays out "  NAME VALUE   sentence" lines with the sentences in one column.
std::string optionRows(const std::vector<std::pair<std::string, std::string>>& rows) {
  size_t width = 0;
  for (const auto& [left, right] : rows) width = std::max(width, left.size());
  std::string out;
  for (const auto& [left, right] : rows)
    out += "  " + left + std::string(width - left.size() + 3, ' ') + wrap(right, width + 5, width + 5) + "\n";
  return out;
}

std::string optionLabel(const OptionEntry& o) {
  return o.value ? std::string(o.name) + " " + o.value : std::string(o.name);
}

const char* usageWord(Lang lang) { return lang == Lang::Chinese ? "用法: " : "Usage: "; }

}  // namespace

std::string overviewHelp(Lang lang, const std::string& title) {
  const bool zh = lang == Lang::Chinese;
  std::string out = std::string(usageWord(lang)) +
                    (zh ? "kestrin [-v] <子命令> [选项] [参数]\n" : "kestrin [-v] <command> [options] [arguments]\n");
  out += title + "\n\n";
  out += zh ? "子命令:\n" : "Commands:\n";
  std::vector<std::pair<std::string, std::string>> rows;
  for (const CommandEntry& c : commandTable()) rows.emplace_back(c.name, pick(c.summary, lang));
  out += optionRows(rows);
  out += zh ? "\n选项:\n" : "\nOptions:\n";
  out += optionRows({{"-h, --help", pick(kHelpOption, lang)},
                     {"--version", pick(kVersionOption, lang)},
                     {"-v, --verbose", pick(kVerboseOption, lang)}});
  out += zh ? "\n各子命令的说明: kestrin help <子命令> 或 kestrin <子命令> --help；完整手册: man kestrin\n"
            : "\nA command's help: kestrin help <command> or kestrin <command> --help; the manual: man kestrin\n";
  return out;
}

std::string commandHelp(const CommandEntry& command, Lang lang) {
  const bool zh = lang == Lang::Chinese;
  std::string out;
  for (size_t i = 0; i < command.usage.size(); ++i)
    out += std::string(i > 0 ? (zh ? "      " : "       ") : usageWord(lang)) + "kestrin " +
           command.usage[i] + "\n";
  std::string summary = pick(command.summary, lang);
  if (!zh && !summary.empty()) summary[0] = char(std::toupper(static_cast<unsigned char>(summary[0])));
  out += "\n" + summary + (zh ? "。" : ".") + "\n";
  out += wrap(pick(command.description, lang), 0, 0) + "\n";
  out += zh ? "\n选项:\n" : "\nOptions:\n";
  std::vector<std::pair<std::string, std::string>> rows;
  for (const OptionEntry& o : command.options) rows.emplace_back(optionLabel(o), pick(o.help, lang));
  rows.emplace_back("-v, --verbose", pick(kVerboseOption, lang));
  rows.emplace_back("-h, --help", pick(kHelpOption, lang));
  out += optionRows(rows);
  if (!command.examples.empty()) {
    out += zh ? "\n示例:\n" : "\nExamples:\n";
    for (const Example& e : command.examples)
      out += std::string("  ") + e.line + "\n      " + wrap(pick(e.what, lang), 6, 6) + "\n";
  }
  return out;
}

std::string usageLine(const CommandEntry& command) {
  std::string out;
  for (const char* form : command.usage) out += (out.empty() ? "kestrin " : " | kestrin ") + std::string(form);
  return out;
}

OptionScan scanOptions(const CommandEntry& command, const Args& args) {
  OptionScan scan;
  std::vector<size_t> drop;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!args.isOption(i)) continue;
    const std::string& a = args[i];
    if (a == kHelpShort || a == kHelpLong) {
      scan.help = true;
      drop.push_back(i);
    } else if (a == kVerboseShort || a == kVerboseLong) {
      scan.verbose = true;
      drop.push_back(i);
    } else if (const OptionEntry* o = findOption(command, a)) {
      if (!o->value) continue;
      if (i + 1 >= args.size()) {
        if (scan.problem.empty()) scan.problem = a + " 后缺少参数";
        continue;
      }
      ++i;  // the value, whatever it looks like
    } else if (scan.problem.empty()) {
      scan.problem = "未知选项: " + a;
    }
  }
  scan.rest = args.without(drop);
  return scan;
}

}  // namespace kestrin::cli
