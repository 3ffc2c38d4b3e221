#include <cstdio>

#include "backend/fsutil.h"
#include "backend/service.h"
#include "cli/commands.h"
#include "cli/fill_args.h"

namespace kestrin::cli {

int cmdPDF(const Args& args) {
  static const char* usage = "kestrin pdf ID -o OUT.pdf [--set NAME=VALUE]... [--values FILE.json]";
  FillArgs a;
  std::string problem;
  if (!parseFillArgs(args, /*allowPreview=*/false, a, problem)) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return usageError(usage);
  }
  FieldValues values;
  std::vector<std::string> ignored;
  if (Error err = templateValues(a, values, ignored)) return failure(err.message());
  for (const std::string& name : ignored)
    std::fprintf(stderr, "模板 %s 没有字段 %s，已忽略\n", a.templateID.c_str(), name.c_str());
  std::string pdf;
  if (Error err = ExportPDF(a.templateID, values, pdf)) return failure(err.message());
  // A file already at the path is replaced only by a complete PDF.
  if (Error err = writeFileAtomic(a.out, pdf, 0644))
    return failure("写出文件失败: " + err.message());
  return 0;
}

}  // namespace kestrin::cli
