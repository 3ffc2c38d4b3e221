#include <cstdio>

#include "backend/service.h"
#include "cli/commands.h"
#include "cli/fill_args.h"

namespace kestrin::cli {

int cmdFill(const Args& args) {
  FillArgs a;
  FieldValues values;
  if (int status = prepareFill(args, /*allowPreview=*/true, /*allowAutoBlankLines=*/true,
                               a, values))
    return status;
  // The same service as the desktop export: defaults applied, the old file kept on failure.
  LaidOutDocument report;
  if (Error err = FillAndExport(a.templateID, values, a.out, a.preview, a.autoBlankLines, &report))
    return failure(err.message());
  printLayoutReport(a, report);
  return 0;
}

}  // namespace kestrin::cli
