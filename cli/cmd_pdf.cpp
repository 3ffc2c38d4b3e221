#include "backend/service.h"
#include "cli/commands.h"
#include "cli/fill_args.h"

namespace kestrin::cli {

int cmdPDF(const Args& args) {
  return runLaidOutExport(args, ExportPDF, "写出文件失败: ");
}

}  // namespace kestrin::cli
