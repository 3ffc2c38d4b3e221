#include <cstdio>

#include "backend/fsutil.h"
#include "backend/preview_image.h"
#include "cli/commands.h"
#include "cli/fill_args.h"

namespace kestrin::cli {

int cmdPreview(const Args& args) {
  static const char* usage = "kestrin preview ID -o DIR [--set NAME=VALUE]... [--values FILE.json]";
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
  std::vector<std::string> pages;
  if (Error err = PreviewPages(a.templateID, values, pages))
    return failure("预览失败: " + err.message());
  if (Error err = makeDirs(a.out)) return failure(err.message());
  // The written paths go to standard output, one a line, for scripts to pick up.
  for (size_t i = 0; i < pages.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%03zu.png", i + 1);
    std::string path = joinPath(a.out, name);
    if (Error err = writeFile(path, pages[i], 0644))
      return failure("写出文件失败: " + err.message());
    std::printf("%s\n", path.c_str());
  }
  return 0;
}

}  // namespace kestrin::cli
