#include "backend/service.h"
#include "cli/commands.h"
#include "cli/fill_args.h"

namespace kestrin::cli {

int cmdOFD(const Args& args) {
  return runLaidOutExport(args, ExportOFD, "导出 OFD 失败: 写出文件失败: ");
}

}  // namespace kestrin::cli
