#include "cli/fill_args.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

#include "backend/base/fsutil.h"
#include "backend/base/textutil.h"
#include "backend/templates/template_fields.h"

namespace kestrin::cli {

namespace {

// decodeLineBreaks turns each backslash-n of a --set value into a line break, since a shell
// argument cannot easily hold one.
std::string decodeLineBreaks(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

Error readValuesFile(const std::string& path, FieldValues& out) {
  std::string text;
  if (Error err = readRegularFile(path, text, size_t(16) << 20)) return err;
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object())
    return Error::New("字段值文件 " + path + " 不是 JSON 对象");
  for (const auto& [name, value] : doc.items()) {
    if (!value.is_string())
      return Error::New("字段值文件 " + path + " 中字段 " + name + " 的值不是文本");
    out[name] = value.get<std::string>();
  }
  return {};
}

bool parseFillArgs(const Args& args, bool allowPreview, bool allowAutoBlankLines, FillArgs& out,
                   std::string& problem) {
  out = FillArgs{};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasNext = i + 1 < args.size();
    bool option = args.isOption(i);
    if (option && (a == "-o" || a == "--values" || a == "--set")) {
      if (!hasNext) {
        problem = a + " 后缺少参数";
        return false;
      }
      const std::string& v = args[++i];
      if (a == "-o") {
        out.out = v;
      } else if (a == "--values") {
        out.valuesFile = v;
      } else {
        size_t eq = v.find('=');
        if (eq == std::string::npos || eq == 0) {
          problem = "--set 需要 NAME=VALUE 形式: " + v;
          return false;
        }
        // Bytes that are not UTF-8 (a terminal or script in GBK) are refused rather than
        // repaired: a U+FFFD in a document is a fault nobody notices until it is printed.
        if (!isValidUTF8(v)) {
          problem = "--set " + toValidUTF8(v.substr(0, eq)) +
                    " 的值不是有效的 UTF-8 文本（请检查终端或脚本的字符编码）";
          return false;
        }
        out.sets.emplace_back(v.substr(0, eq), decodeLineBreaks(v.substr(eq + 1)));
      }
    } else if (option && a == "--preview" && allowPreview) {
      out.preview = true;
    } else if (option && a == "--auto-blank-lines" && allowAutoBlankLines) {
      out.autoBlankLines = true;
    } else if (option) {
      problem = "未知选项: " + a;
      return false;
    } else if (out.templateID.empty()) {
      out.templateID = a;
    } else {
      problem = "多余的参数: " + a;
      return false;
    }
  }
  if (out.templateID.empty()) problem = "缺少模板 ID";
  else if (out.out.empty()) problem = "缺少 -o 输出路径";
  return problem.empty();
}

Error templateValues(const FillArgs& args, FieldValues& values, std::vector<std::string>& ignored) {
  values.clear();
  ignored.clear();
  std::vector<std::string> fields;
  if (Error err = GetTemplateFields(args.templateID, fields)) return err;
  FieldValues given;
  if (!args.valuesFile.empty())
    if (Error err = readValuesFile(args.valuesFile, given)) return err;
  for (const auto& [name, value] : args.sets) given[name] = value;
  for (const std::string& f : fields) values[f];
  for (auto& [name, value] : given) {
    if (values.count(name)) values[name] = value;
    else ignored.push_back(name);
  }
  return {};
}

int prepareFill(const Args& args, bool allowPreview, bool allowAutoBlankLines, FillArgs& out,
                FieldValues& values) {
  std::string problem;
  if (!parseFillArgs(args, allowPreview, allowAutoBlankLines, out, problem)) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return usageError();
  }
  std::vector<std::string> ignored;
  if (Error err = templateValues(out, values, ignored)) return failure(err.message());
  for (const std::string& name : ignored)
    std::fprintf(stderr, "模板 %s 没有字段 %s，已忽略\n", out.templateID.c_str(), name.c_str());
  return 0;
}

void printLayoutReport(const FillArgs& args, const LaidOutDocument& report) {
  if (!args.autoBlankLines) return;
  if (report.blankLines >= 0)
    std::fprintf(stderr, "空行: %d（版记自动落底）\n", report.blankLines);
  else if (!report.autoBlankSkipped.empty())
    std::fprintf(stderr, "版式提示: %s\n", report.autoBlankSkipped.c_str());
  else
    std::fprintf(stderr, "模板 %s 中没有可自动落底的版记，空行按原值排版\n",
                 args.templateID.c_str());
  for (LayoutWarning w : report.warnings)
    std::fprintf(stderr, "版式提示: %s\n", std::string(layoutWarningText(w)).c_str());
}

int runLaidOutExport(const Args& args, const LaidOutExport& exportFile,
                     const std::string& writeFailure) {
  FillArgs a;
  FieldValues values;
  if (int status = prepareFill(args, /*allowPreview=*/false, /*allowAutoBlankLines=*/true,
                               a, values))
    return status;
  std::string bytes;
  LaidOutDocument report;
  if (Error err = exportFile(a.templateID, values, bytes, a.autoBlankLines,
                             a.autoBlankLines ? &report : nullptr))
    return failure(err.message());
  if (Error err = writeFileAtomic(a.out, bytes, 0644)) return failure(writeFailure + err.message());
  printLayoutReport(a, report);
  return 0;
}

}  // namespace kestrin::cli
