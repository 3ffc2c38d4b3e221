#include <cstdio>

#include "backend/service.h"
#include "cli/commands.h"
#include "cli/fill_args.h"

namespace kestrin::cli {

int cmdFill(const Args& args) {
  static const char* usage =
      "kestrin fill ID -o OUT.docx [--preview] [--set NAME=VALUE]... [--values FILE.json]";
  FillArgs a;
  std::string problem;
  if (!parseFillArgs(args, /*allowPreview=*/true, a, problem)) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return usageError(usage);
  }
  FieldValues values;
  std::vector<std::string> ignored;
  if (Error err = templateValues(a, values, ignored)) return failure(err.message());
  for (const std::string& name : ignored)
    std::fprintf(stderr, "模板 %s 没有字段 %s，已忽略\n", a.templateID.c_str(), name.c_str());
  // The same service as the desktop export: defaults applied, the old file kept on failure.
  if (Error err = FillAndExport(a.templateID, values, a.out, a.preview))
    return failure(err.message());
  return 0;
}

}  // namespace kestrin::cli
