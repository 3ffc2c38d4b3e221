#include <cstdio>

#include "backend/base/fsutil.h"
#include "backend/service.h"
#include "cli/commands.h"
#include "cli/fill_args.h"

namespace kestrin::cli {

int cmdOFD(const Args& args) {
  FillArgs a;
  FieldValues values;
  if (int status = prepareFill(args, /*allowPreview=*/false, /*allowAutoBlankLines=*/true,
                               a, values))
    return status;
  std::string ofd;
  LaidOutDocument report;
  if (Error err = ExportOFD(a.templateID, values, ofd, a.autoBlankLines,
                            a.autoBlankLines ? &report : nullptr))
    return failure(err.message());
  // A file already at the path is replaced only by a complete package.
  if (Error err = writeFileAtomic(a.out, ofd, 0644))
    return failure("导出 OFD 失败: 写出文件失败: " + err.message());
  printLayoutReport(a, report);
  return 0;
}

}  // namespace kestrin::cli
