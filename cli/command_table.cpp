#include "cli/command_table.h"

#include <cstdlib>
#include <string>

namespace kestrin::cli {

namespace {

// The options of the commands that fill a template.
const OptionEntry kOut{"-o", "OUT", {"输出文件的路径；已有的文件只在成功后才被替换", "the file to write; a file already there is replaced only on success"}, Complete::File};
const OptionEntry kSet{"--set", "NAME=VALUE",
                      {"字段 NAME 的值，可多次给出，优先于 --values；值中的 \\n 表示换行",
                       "the value of field NAME; may be given again for other fields and wins over --values; \\n in the value is a line break"}};
const OptionEntry kValues{"--values", "FILE.json",
                         {"字段值文件：字段名到文本的 JSON 对象（至多 16 MB）",
                          "a JSON object of field name to text (at most 16 MB)"},
                         Complete::File};
const OptionEntry kAutoBlankLines{"--auto-blank-lines", nullptr,
                                 {"自动计算「空行」，使版记落在末页版心最后一行；所选行数和版式提示输出到标准错误",
                                  "compute 空行 so that the closing block sits on the last line of the last page; the number chosen and the layout warnings go to standard error"}};
const OptionEntry kJSON{"--json", nullptr,
                       {"以 JSON 输出，内容与文本输出相同", "write JSON, with the same content as the text"}};

std::vector<CommandEntry> makeTable() {
  return {
      {"templates",
       {"列出模板 ID，每行一个", "list the template IDs, one a line"},
       {"templates [--json]"},
       {"按目录顺序列出数据目录中的模板（内置的四个和用户添加的）。--json 输出字符串数组。",
        "Lists the templates of the data folder (the four built-in ones and those the user added) "
        "in catalogue order. With --json, an array of strings."},
       {kJSON},
       {{"kestrin templates", {"列出全部模板", "list every template"}}}},
      {"fields",
       {"列出模板的字段，每行一个", "list a template's fields, one a line"},
       {"fields ID [--json]"},
       {"按模板中出现的顺序列出模板 ID 的字段。--json 输出字符串数组。",
        "Lists the fields of template ID in the order they appear in it. With --json, an array "
        "of strings."},
       {kJSON},
       {{"kestrin fields 02.函件", {"列出函件模板的字段", "list the fields of the letter template"}}},
       Complete::Template},
      {"fill",
       {"填写模板，写出 .docx", "fill a template and write a .docx"},
       {"fill ID -o OUT.docx [--preview] [--auto-blank-lines] [--set NAME=VALUE]... "
        "[--values FILE.json]"},
       {"与桌面程序导出 Word 相同：未给出的字段取默认值（如成文日期、文号），没有的字段名提示后忽略。",
        "Fills template ID as the window's Word export does: fields not given take their "
        "defaults (date, document number); names the template does not have are reported and "
        "ignored."},
       {kOut, kSet, kValues,
        {"--preview", nullptr, {"保留空字段的占位符（预览模式）", "keep the placeholders of empty fields (preview mode)"}},
        kAutoBlankLines},
       {{"kestrin fill 02.函件 -o 函.docx --set 标题=关于某事的函 --set '正文=第一段\\n第二段'",
         {"填写两个字段，写出 函.docx", "fill two fields and write 函.docx"}},
        {"kestrin fill 01.报告请示 -o 报告.docx --values 值.json --auto-blank-lines",
         {"字段取自 值.json，版记自动落底", "take the fields from 值.json and bring the closing block to the foot"}}},
       Complete::Template},
      {"pdf",
       {"填写模板并排版为 PDF", "fill a template and lay it out as PDF"},
       {"pdf ID -o OUT.pdf [--auto-blank-lines] [--set NAME=VALUE]... [--values FILE.json]"},
       {"与桌面程序导出 PDF 相同，由 LibreOffice 排版。",
        "Fills template ID and lays it out through LibreOffice, as the window's PDF export does."},
       {kOut, kSet, kValues, kAutoBlankLines},
       {{"kestrin pdf 02.函件 -o 函.pdf --values 值.json",
         {"字段取自 值.json，写出 函.pdf", "take the fields from 值.json and write 函.pdf"}}},
       Complete::Template},
      {"ofd",
       {"填写模板并导出为 OFD 版式文件", "fill a template and export it as an OFD document"},
       {"ofd ID -o OUT.ofd [--auto-blank-lines] [--set NAME=VALUE]... [--values FILE.json]"},
       {"由 LibreOffice 排版（与 pdf 子命令的版面相同），再写成 OFD：文字可检索、复制，字体嵌入。",
        "Lays template ID out through LibreOffice (the same layout as the pdf subcommand) and "
        "writes it as OFD, its text searchable and its fonts embedded."},
       {kOut, kSet, kValues, kAutoBlankLines},
       {{"kestrin ofd 03.公告通知 -o 通知.ofd --values 值.json",
         {"字段取自 值.json，写出 通知.ofd", "take the fields from 值.json and write 通知.ofd"}}},
       Complete::Template},
      {"preview",
       {"把填好的模板逐页画成 PNG", "draw the filled template's pages as PNG"},
       {"preview ID -o DIR [--set NAME=VALUE]... [--values FILE.json]"},
       {"以预览模式填写模板 ID，把各页写成 DIR/page-001.png、page-002.png……，并在标准输出上逐行列出写出的文件；"
        "文件夹中以前较长的预览多出的页会被删除。",
        "Fills template ID in preview mode and writes its pages as DIR/page-001.png, "
        "page-002.png, …, listing the files written on standard output, one a line; the extra "
        "pages of an earlier, longer preview in the folder go."},
       {{"-o", "DIR", {"写入页面图片的文件夹，不存在时创建", "the folder for the page images, made when missing"}, Complete::Folder},
        kSet, kValues},
       {{"kestrin preview 03.公告通知 -o 页面 --set 标题=通知",
         {"把公告通知的各页画到文件夹 页面", "draw the pages of the notice into the folder 页面"}}},
       Complete::Template},
      {"text",
       {"输出源文档的文本", "write a source document's text"},
       {"text [--] FILE"},
       {"把 .txt、.docx、.doc 或 .pdf 文件的文本写到标准输出，自动编号按显示的样子写出。"
        "以 - 开头的文件名放在 -- 之后。",
        "Writes the text of a .txt, .docx, .doc or .pdf file to standard output, automatic list "
        "numbers written out as they are shown. A file name that starts with - goes after --."},
       {},
       {{"kestrin text 来函.docx > 来函.txt", {"取出来函的文本", "take the text out of a letter"}}},
       Complete::File},
      {"extract",
       {"由大模型或本机规则从源文档中抽取字段，输出 JSON", "extract the fields of a source document with the model or the offline reader, as JSON"},
       {"extract [--template ID | --detect] [--offline] [--model M] [--base-url URL] [--] FILE"},
       {"读取源文档，请模型给出模板各字段的值，把结果以 JSON 写到标准输出（method 为 model 或 offline）。"
        "模型设置取自已保存的设置；API 密钥取自环境变量 KESTRIN_API_KEY，未设置时用已保存的密钥，"
        "从不取自命令行。未配置模型（无 API 密钥，接口地址也不在本机）时改用本机规则，不联网，"
        "并在标准错误说明。",
        "Reads the source document, asks the model for the value of every field of the template "
        "and writes the result as JSON on standard output (method is model or offline). The model "
        "settings are the stored ones; the API key comes from the environment variable "
        "KESTRIN_API_KEY, else from the stored key, never from the command line. Without a "
        "configured model (no API key, no base URL on this machine) the offline reader does the "
        "work, without any network, and standard error says so."},
       {{"--template", "ID", {"按这个模板抽取", "extract the fields of this template"}, Complete::Template},
        {"--detect", nullptr, {"先识别公文种类以选定模板", "tell the kind of document first, which chooses the template"}},
        {"--offline", nullptr, {"用本机规则抽取，不联网", "use the offline reader, without any network"}},
        {"--model", "M", {"本次使用的模型名，不保存", "the model for this run; nothing is saved"}},
        {"--base-url", "URL", {"本次使用的服务地址，不保存", "the service address for this run; nothing is saved"}}},
       {{"kestrin extract --detect 来函.docx > 字段.json",
         {"识别种类并抽取字段", "tell the kind of document and extract its fields"}}},
       Complete::File},
      {"config",
       {"查看或保存模型设置", "show or keep the model settings"},
       {"config show", "config set --model M --base-url URL [--no-keep | --clear-key]"},
       {"show 显示模型名、服务地址和是否已保存 API 密钥（不显示密钥本身）。set 保存模型名和服务地址；"
        "密钥取自环境变量 KESTRIN_API_KEY，未设置时从标准输入读取（标准输入为终端时沿用当前密钥），"
        "保存在系统密钥服务中，不写入文件。空的密钥会被拒绝，不会删除已保存的密钥。",
        "show prints the model, the service address and whether an API key is stored (never the "
        "key). set keeps the model and the address; the key comes from KESTRIN_API_KEY, else "
        "from standard input (a terminal keeps the current key), and goes to the system's "
        "secret service, never to a file. An empty key is refused and never deletes the stored "
        "one."},
       {{"--model", "M", {"模型名", "the model name"}},
        {"--base-url", "URL", {"服务地址（OpenAI 兼容接口）", "the service address (OpenAI-compatible)"}},
        {"--no-keep", nullptr, {"设置只在本次有效，并清除已保存的设置", "use the settings for this run only and remove the stored ones"}},
        {"--clear-key", nullptr, {"删除已保存的 API 密钥", "delete the stored API key"}}},
       {{"kestrin config show", {"查看当前设置", "show the settings"}},
        {"kestrin config set --model M --base-url https://api.example.com/v1 < key.txt",
         {"保存设置，密钥取自 key.txt", "keep the settings, the key read from key.txt"}}},
       Complete::Words,
       "show set"},
      {"batch",
       {"按表格逐行生成公文", "make one document per row of a spreadsheet"},
       {"batch ID --rows FILE -o DIR [--format docx|pdf|ofd|both|all] [--name PATTERN] [--jobs N] "
        "[--shard K/N] [--overwrite]"},
       {"表格第一行为字段名，其余每行生成一份文档。已有的文件跳过（再次运行即补齐未完成的部分）。"
        "结束时列出失败的行，最后一行为汇总；有失败时退出码为 1。",
        "The first row names the fields; every further row becomes one document. Files already "
        "there are skipped, so running the batch again completes what is missing. The failed "
        "rows are listed at the end, then one summary line; the exit status is 1 when a row "
        "failed."},
       {{"--rows", "FILE", {"表格文件（.csv、.xlsx、.xls 或 .ods）", "the spreadsheet (.csv, .xlsx, .xls or .ods)"}, Complete::File},
        {"-o", "DIR", {"输出文件夹，不存在时创建", "the output folder, made when missing"}, Complete::Folder},
        {"--format", "docx|pdf|ofd|both|all", {"每行生成的格式，默认 docx；both 为 docx 与 pdf，all 为 docx、pdf 与 ofd", "what each row becomes; docx by default; both is docx and pdf, all is docx, pdf and ofd"}, Complete::Words, "docx pdf ofd both all"},
        {"--name", "PATTERN", {"文件名模式，默认 {{标题}}；{{行号}} 为行号", "the file-name pattern, {{标题}} by default; {{行号}} is the row number"}},
        {"--jobs", "N", {"同时工作的线程数，默认为 CPU 核数", "workers side by side; the number of cores by default"}},
        {"--shard", "K/N", {"只处理行号除以 N 余 K 的行（0 ≤ K < N），用于把一批分到多台机器", "make only the rows whose number modulo N is K (0 ≤ K < N), to split a batch over machines"}},
        {"--overwrite", nullptr, {"替换已有的文件", "replace files already there"}}},
       {{"kestrin batch 02.函件 --rows 名单.xlsx -o 输出 --format pdf",
         {"每行生成一份 PDF", "one PDF per row"}},
        {"parallel kestrin batch 02.函件 --rows 名单.csv -o 输出 --shard {}/3 ::: 0 1 2",
         {"分三片同时运行", "three shards side by side"}}},
       Complete::Template},
      {"check",
       {"按公文版式标准测量排版结果", "measure the laid-out document against the standard layout"},
       {"check ID [--values FILE.json] [--json]"},
       {"排版模板 ID，逐项测量 PDF 中的位置（纸张、版心、行数、字数、页码、版记、空白页），每项标 ✓ 或 ✗；"
        "有一项不合格时退出码为 1。未给出的字段用样例值。--json 输出对象："
        "{\"template\", \"passed\", \"figures\": [{\"name\", \"applies\", \"ok\", \"measured\", \"expected\"}]}。",
        "Lays template ID out and measures the PDF (paper, text block, lines, characters, page "
        "numbers, closing block, blank pages), marking each figure ✓ or ✗; the exit status is 1 "
        "when one fails. Fields not given take sample values. With --json, an object: "
        "{\"template\", \"passed\", \"figures\": [{\"name\", \"applies\", \"ok\", \"measured\", "
        "\"expected\"}]}."},
       {{"--values", "FILE.json", {"排版用的字段值（JSON 对象）", "the field values to lay out (a JSON object)"}, Complete::File},
        kJSON},
       {{"kestrin check 01.报告请示 --values 值.json", {"测量填好的报告", "measure a filled report"}}},
       Complete::Template},
      {"help",
       {"显示子命令的说明", "show a subcommand's help"},
       {"help [CMD]"},
       {"不带参数时列出全部子命令；kestrin help CMD 与 kestrin CMD --help 相同。",
        "Without an argument, lists every subcommand; kestrin help CMD is kestrin CMD --help."},
       {},
       {{"kestrin help batch", {"显示 batch 的说明", "show the help of batch"}}},
       Complete::Command},
  };
}

}  // namespace

Lang helpLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return std::string_view(v).starts_with("zh") ? Lang::Chinese : Lang::English;
  }
  return Lang::English;
}

const std::vector<CommandEntry>& commandTable() {
  static const std::vector<CommandEntry> table = makeTable();
  return table;
}

const CommandEntry* findCommand(std::string_view name) {
  for (const CommandEntry& c : commandTable())
    if (name == c.name) return &c;
  return nullptr;
}

const OptionEntry* findOption(const CommandEntry& command, std::string_view name) {
  for (const OptionEntry& o : command.options)
    if (name == o.name) return &o;
  return nullptr;
}

}  // namespace kestrin::cli
