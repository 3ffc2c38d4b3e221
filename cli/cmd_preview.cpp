#include <cstdio>

#include "backend/base/fsutil.h"
#include "backend/office/docpages.h"
#include "backend/office/preview_image.h"
#include "cli/commands.h"
#include "cli/fill_args.h"

namespace kestrin::cli {

int cmdPreview(const Args& args) {
  FillArgs a;
  FieldValues values;
  if (int status = prepareFill(args, /*allowPreview=*/false, /*allowAutoBlankLines=*/false,
                               a, values))
    return status;
  std::vector<std::string> pages;
  if (Error err = PreviewPages(a.templateID, values, pages))
    return failure("预览失败: " + err.message());
  if (Error err = makeDirs(a.out)) return failure(err.message());
  // The pages of an earlier, longer preview in the folder go; a page that cannot be written
  // leaves the earlier pages as they were.
  std::vector<std::string> paths;
  if (Error err = replacePageFiles(a.out, pages, paths))
    return failure("写出文件失败: " + err.message());
  // The written paths go to standard output, one a line, for scripts to pick up.
  for (const std::string& path : paths) std::printf("%s\n", path.c_str());
  return 0;
}

}  // namespace kestrin::cli
