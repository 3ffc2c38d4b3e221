// gen_cli_docs — writes the manual pages of both executables, in English and Chinese, and the
// bash completion of the command-line tool, from the tool's command table, so that they
// always name the subcommands and options the tool accepts.
//   gen_cli_docs OUTDIR VERSION
// writes OUTDIR/man/man1/{kestrin,kestrin-ui}.1, OUTDIR/man/zh_CN/man1/{kestrin,kestrin-ui}.1
// and OUTDIR/bash-completion/kestrin.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/command_table.h"

namespace {

using kestrin::cli::CommandEntry;
using kestrin::cli::Complete;
using kestrin::cli::Lang;
using kestrin::cli::OptionEntry;
using kestrin::cli::pick;
using kestrin::cli::Text;

// --- roff ---

// roff escapes text for a manual page: backslashes, and a dot or quote that would start a
// request at the beginning of a line. Chinese has no spaces to break lines at: after each wide
// character the page may break ("\\:").
std::string roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  int wideBytesLeft = 0;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else out += c;
    lineStart = c == '\n';
    if (u >= 0xE0 && u < 0xF8) {
      wideBytesLeft = u >= 0xF0 ? 3 : 2;
    } else if (wideBytesLeft > 0 && (u & 0xC0) == 0x80 && --wideBytesLeft == 0) {
      out += "\\:";
    }
  }
  return out;
}

// code escapes a command line or option as roff: minus signs stay minus signs.
std::string code(const std::string& text) {
  std::string out;
  for (char c : roff(text)) {
    if (c == '-') out += "\\-";
    else out += c;
  }
  return out;
}

struct Page {
  Lang lang;
  std::string out;
  const char* t(const Text& text) const { return pick(text, lang); }
  void line(const std::string& s) { out += s + "\n"; }
  void section(const Text& title) { line(std::string(".SH ") + t(title)); }
  void para(const Text& text) { line(".PP"), line(roff(t(text))); }
  void tagged(const std::string& tag, const std::string& body) {
    line(".TP"), line(tag), line(roff(body));
  }
  void example(const std::string& commandLine) {
    line(".RS"), line(".nf"), line(code(commandLine)), line(".fi"), line(".RE");
  }
};

const Text kNameSection{"名称", "NAME"}, kSynopsis{"概要", "SYNOPSIS"},
    kDescription{"描述", "DESCRIPTION"}, kCommands{"子命令", "COMMANDS"},
    kOptions{"选项", "OPTIONS"}, kExitStatus{"退出状态", "EXIT STATUS"},
    kJSONSection{"机器可读的输出", "MACHINE-READABLE OUTPUT"},
    kEnvironment{"环境变量", "ENVIRONMENT"}, kFiles{"文件", "FILES"},
    kExamples{"示例", "EXAMPLES"}, kSeeAlso{"参见", "SEE ALSO"};

std::string header(const char* name, const std::string& version) {
  // Chinese lines have no spaces to stretch: set them ragged, without hyphenation.
  return std::string(".TH ") + name + " 1 \"\" \"kestrin " + version + "\"\n.ds AD l\n.ad l\n.nh\n";
}

void commandSection(Page& p, const CommandEntry& c) {
  p.line(std::string(".SS ") + c.name);
  p.line(".nf");
  for (const char* form : c.usage) p.line("\\fBkestrin\\fR " + code(form));
  p.line(".fi");
  p.para(c.description);
  for (const OptionEntry& o : c.options)
    p.tagged("\\fB" + code(o.name) + "\\fR" + (o.value ? " \\fI" + code(o.value) + "\\fR" : ""),
             p.t(o.help));
  for (const auto& e : c.examples) {
    p.line(".PP"), p.line(roff(p.t(e.what)) + (p.lang == Lang::Chinese ? "：" : ":"));
    p.example(e.line);
  }
}

std::string kestrinPage(Lang lang, const std::string& version) {
  Page p{lang, header("KESTRIN", version)};
  p.section(kNameSection);
  p.line(lang == Lang::Chinese
             ? "kestrin \\- 墨衡的命令行工具：公文模板的填写、排版、批量生成与导出"
             : "kestrin \\- the command-line tool of 墨衡: fill, lay out, batch and export Chinese official documents");
  p.section(kSynopsis);
  p.line(".nf");
  p.line("\\fBkestrin\\fR [\\fB\\-v\\fR] \\fIcommand\\fR [\\fIoptions\\fR] [\\fIarguments\\fR]");
  p.line("\\fBkestrin\\fR \\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR | \\fBhelp\\fR [\\fIcommand\\fR]");
  p.line(".fi");
  p.section(kDescription);
  p.para({"kestrin 与桌面程序 kestrin-ui 使用同一个后端、同一个数据目录和同样的内置模板，供脚本、批量作业和作业调度系统使用。"
          "结果写到文件或标准输出；错误与关于结果的警告（被忽略的列或字段、版式提示）总是写到标准错误，用中文；"
          "日志只在给出 -v 或设置 KESTRIN_LOG=1 时显示。每个子命令都接受 --：其后的参数即使以 - 开头也是文件名或模板 ID。",
          "kestrin runs on the same back end, data folder and built-in templates as the desktop program "
          "kestrin-ui, for scripts, batches and job runners. Results go to files or standard output; "
          "errors and warnings about the result (an ignored column or field, a layout warning) always go "
          "to standard error, in Chinese; the log shows only with -v or KESTRIN_LOG=1. Every command "
          "accepts --: the arguments after it are file names or template IDs even when they start with -."});
  p.section(kCommands);
  for (const CommandEntry& c : kestrin::cli::commandTable()) commandSection(p, c);
  p.section(kOptions);
  p.para({"以下选项可放在子命令之前，-h 与 -v 也可放在子命令的选项中。", "These options go before the command; -h and -v may also go among the command's options."});
  p.tagged("\\fB\\-h\\fR, \\fB\\-\\-help\\fR", p.t({"显示说明后退出，退出状态 0。", "Show the help and exit with status 0."}));
  p.tagged("\\fB\\-\\-version\\fR", p.t({"显示版本后退出。", "Show the version and exit."}));
  p.tagged("\\fB\\-v\\fR, \\fB\\-\\-verbose\\fR", p.t({"在标准错误上显示日志行。", "Show the log lines on standard error."}));
  p.section(kExitStatus);
  p.tagged("\\fB0\\fR", p.t({"成功。", "Success."}));
  p.tagged("\\fB1\\fR", p.t({"失败：原因写在标准错误上（batch：至少一行失败；check：至少一项不合格）。",
                             "Failure, with the reason on standard error (batch: a row failed; check: a figure failed)."}));
  p.tagged("\\fB2\\fR", p.t({"用法错误：未知的子命令或选项、缺少参数；标准错误上给出用法和 kestrin CMD --help。",
                             "Wrong usage: an unknown command or option, a missing argument; the usage and kestrin CMD --help are named on standard error."}));
  p.tagged("\\fB130\\fR, \\fB143\\fR", p.t({"被 SIGINT 或 SIGTERM 结束：先结束启动的 LibreOffice 进程、删除临时文件，再按信号退出（shell 报告 128 + 信号编号）。",
                                            "Ended by SIGINT or SIGTERM: the LibreOffice processes it started are ended and its temporary files removed first, then it ends by the signal (shells report 128 + the signal number)."}));
  p.section(kJSONSection);
  p.para({"templates --json 与 fields --json 输出字符串数组，与文本输出的行相同。check --json 输出一个对象："
          "template（模板 ID）、passed（是否全部合格）、figures（数组，每项有 name、applies、ok、measured、expected）。"
          "extract 总是输出 JSON。JSON 写成一行，以换行结束，编码 UTF-8。",
          "templates --json and fields --json write an array of strings, the lines of the text output. "
          "check --json writes an object: template (the ID), passed (whether every figure passed), "
          "figures (an array of objects with name, applies, ok, measured, expected). extract always "
          "writes JSON. JSON is one line, ending in a line break, UTF-8."});
  p.section(kEnvironment);
  p.tagged("\\fBKESTRIN_API_KEY\\fR", p.t({"模型服务的 API 密钥（extract、config set）；从不取自命令行。", "The model service's API key (extract, config set); never taken from the command line."}));
  p.tagged("\\fBKESTRIN_LOG\\fR", p.t({"非空且不为 0 时显示日志，同 -v。", "When set and not 0, show the log, as -v does."}));
  p.tagged("\\fBAPPDATA\\fR, \\fBXDG_DATA_HOME\\fR", p.t({"数据目录为 $APPDATA/kestrin-ui/data；未设置 APPDATA 时为 $XDG_DATA_HOME（默认 ~/.local/share）下的 kestrin-ui/data。",
                                                          "The data folder is $APPDATA/kestrin-ui/data; without APPDATA, kestrin-ui/data under $XDG_DATA_HOME (by default ~/.local/share)."}));
  p.tagged("\\fBXDG_CACHE_HOME\\fR", p.t({"排版引擎的 LibreOffice 配置保存在其下的 kestrin-ui 中。", "The office engine keeps its LibreOffice profiles in kestrin-ui under it."}));
  p.tagged("\\fBLANG\\fR, \\fBLC_ALL\\fR, \\fBLC_MESSAGES\\fR", p.t({"以 zh 开头时说明为中文，否则为英文；错误信息总是中文。", "Help in Chinese when the locale starts with zh, in English otherwise; error messages are always Chinese."}));
  p.section(kFiles);
  p.tagged("\\fI<data>/fill_templates/*.docx\\fR", p.t({"模板；内置的四个在每次启动时恢复，用户放入的模板保留。", "The templates; the four built-in ones are restored at every start, templates the user added stay."}));
  p.tagged("\\fI<data>/fill_llm.yaml\\fR, \\fI<data>/fill_llm_user.yaml\\fR", p.t({"系统配置与用户的模型设置（密钥不在其中）。", "The system configuration and the user's model settings (never the key)."}));
  p.section(kExamples);
  p.para({"把一个大表分成三片，在本机同时运行（或用 -S 分到多台机器，输出写到共享存储）：",
          "Split a large sheet in three shards side by side on this machine (or over machines with -S, writing to shared storage):"});
  p.example("parallel kestrin batch 02.函件 --rows 名单.csv -o /共享/输出 --format pdf --shard {}/3 ::: 0 1 2");
  p.para({"Slurm 作业数组中每个任务处理一片：", "One shard per task of a Slurm job array:"});
  p.example("kestrin batch 02.函件 --rows 名单.csv -o /共享/输出 --shard \"$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT\"");
  p.para({"同一命令再运行一次即补齐失败的片或行：已有的文件会跳过。", "Running the same command again completes a failed shard or row: files already there are skipped."});
  p.section(kSeeAlso);
  p.line("\\fBkestrin-ui\\fR(1), \\fBparallel\\fR(1)");
  return p.out;
}

std::string uiPage(Lang lang, const std::string& version) {
  Page p{lang, header("KESTRIN-UI", version)};
  p.section(kNameSection);
  p.line(p.lang == Lang::Chinese ? "kestrin-ui \\- 墨衡：红头公文的填写、预览与导出"
                                 : "kestrin-ui \\- 墨衡: fill, preview and export Chinese official documents");
  p.section(kSynopsis);
  p.line("\\fBkestrin-ui\\fR");
  p.section(kDescription);
  p.para({"墨衡的桌面程序。选择模板（报告请示、函件、公告通知、会议纪要），手工填写字段或由大模型从原稿（.txt、.docx、.doc、.pdf）中抽取，"
          "右栏逐页显示 LibreOffice 排出的真实版式，导出 Word 或 PDF；“批量生成…”按表格逐行生成公文。窗口标题栏的“墨衡”上悬停可看到版本。",
          "The desktop program of 墨衡. Pick a template (report, letter, notice, minutes), fill its fields by "
          "hand or let a language model extract them from a source document (.txt, .docx, .doc, .pdf), look "
          "at the real layout LibreOffice gives, page by page, and export Word or PDF; “批量生成…” makes one "
          "document per row of a spreadsheet. Hovering over “墨衡” in the title bar shows the version."});
  p.para({"程序不接受命令行参数。模型设置在“AI 设置”中填写，API 密钥保存在系统密钥服务（GNOME Keyring、KWallet）中。",
          "The program takes no command-line options. The model is set in “AI 设置”; the API key is kept in "
          "the system's secret service (GNOME Keyring, KWallet)."});
  p.section(kEnvironment);
  p.tagged("\\fBAPPDATA\\fR, \\fBXDG_DATA_HOME\\fR", p.t({"数据目录为 $APPDATA/kestrin-ui/data；未设置 APPDATA 时为 $XDG_DATA_HOME（默认 ~/.local/share）下的 kestrin-ui/data。",
                                                          "The data folder is $APPDATA/kestrin-ui/data; without APPDATA, kestrin-ui/data under $XDG_DATA_HOME (by default ~/.local/share)."}));
  p.tagged("\\fBXDG_CACHE_HOME\\fR", p.t({"排版引擎的 LibreOffice 配置保存在其下的 kestrin-ui 中。", "The office engine keeps its LibreOffice profiles in kestrin-ui under it."}));
  p.section(kFiles);
  p.tagged("\\fI<data>/fill_templates/*.docx\\fR", p.t({"模板；内置的四个在每次启动时恢复，用户放入的模板保留。", "The templates; the four built-in ones are restored at every start, templates the user added stay."}));
  p.tagged("\\fI<data>/fill_llm_user.yaml\\fR", p.t({"用户的模型名与服务地址（仅属主可读写，不含密钥）。", "The user's model and service address (owner only, never the key)."}));
  p.section(kSeeAlso);
  p.line("\\fBkestrin\\fR(1)");
  return p.out;
}

// --- bash completion ---

std::string words(const std::string& list) { return "COMPREPLY=($(compgen -W \"" + list + "\" -- \"$cur\"))"; }

std::string completeAction(Complete kind, const char* list) {
  switch (kind) {
    case Complete::File: return "_kestrin_files";
    case Complete::Folder: return "_kestrin_folders";
    case Complete::Template: return "_kestrin_templates";
    case Complete::Command: return words("$_kestrin_commands");
    case Complete::Words: return words(list);
    case Complete::Nothing: break;
  }
  return ":";
}

std::string completion() {
  std::string commands;
  for (const CommandEntry& c : kestrin::cli::commandTable()) {
    if (!commands.empty()) commands += ' ';
    commands += c.name;
  }
  std::string out =
      "# bash completion for kestrin: subcommands, their options, template IDs (from \"kestrin\n"
      "# templates\") and file names. Written from the tool's command table at build time.\n"
      "_kestrin_commands=\"" + commands + "\"\n"
      "_kestrin_files() { compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\")); }\n"
      "_kestrin_folders() { compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$cur\")); }\n"
      "_kestrin_templates() {\n"
      "  local IFS=$'\\n'\n"
      "  COMPREPLY=($(compgen -W \"$(\"${COMP_WORDS[0]}\" templates 2>/dev/null)\" -- \"$cur\"))\n"
      "}\n"
      "_kestrin() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} cmd= i\n"
      "  COMPREPLY=()\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case ${COMP_WORDS[i]} in -*) ;; *) cmd=${COMP_WORDS[i]}; break ;; esac\n"
      "  done\n"
      "  if [[ -z $cmd ]]; then\n"
      "    if [[ $cur == -* ]]; then " + words("-h --help --version -v --verbose") + "\n"
      "    else " + words("$_kestrin_commands") + "; fi\n"
      "    return\n"
      "  fi\n"
      "  case $cmd in\n";
  for (const CommandEntry& c : kestrin::cli::commandTable()) {
    out += "    " + std::string(c.name) + ")\n";
    std::string values;
    std::string options;
    for (const OptionEntry& o : c.options) {
      options += std::string(o.name) + " ";
      if (!o.value) continue;
      values += "        ";
      values += o.name;
      values += ") " + completeAction(o.complete, o.words) + "; return ;;\n";
    }
    options += "-v --verbose -h --help";
    if (!values.empty()) out += "      case $prev in\n" + values + "      esac\n";
    out += "      if [[ $cur == -* ]]; then " + words(options) + "; else " +
           completeAction(c.operand, c.operandWords) + "; fi\n      ;;\n";
  }
  out += "  esac\n}\ncomplete -F _kestrin kestrin\n";
  return out;
}

bool writeOut(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  if (!f) std::fprintf(stderr, "gen_cli_docs: cannot write %s\n", path.c_str());
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen_cli_docs OUTDIR VERSION\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::string version = argv[2];
  bool ok = writeOut(dir / "man/man1/kestrin.1", kestrinPage(Lang::English, version)) &&
            writeOut(dir / "man/zh_CN/man1/kestrin.1", kestrinPage(Lang::Chinese, version)) &&
            writeOut(dir / "man/man1/kestrin-ui.1", uiPage(Lang::English, version)) &&
            writeOut(dir / "man/zh_CN/man1/kestrin-ui.1", uiPage(Lang::Chinese, version)) &&
            writeOut(dir / "bash-completion/kestrin", completion());
  return ok ? 0 : 1;
}
