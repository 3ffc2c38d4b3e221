// The spreadsheet conversion on Linux: LibreOffice Calc writes the first sheet as CSV.
//
// It runs on the headless command line, not in the resident engine: LibreOfficeKit 7.4 as
// Debian ships it loads no spreadsheet ("loadComponentFromURL returned an empty reference"),
// where the command line converts the same file. One start per batch is all it costs.
#include "backend/base/fsutil.h"
#include "backend/office/office_linux.h"
#include "backend/office/office_text.h"
#include "backend/office/sheet_csv.h"
#include "backend/office/wordcom.h"

namespace kestrin {

Error sheetToCSV(const std::string& path, std::string& csv, const SheetLimits& limits) {
  OfficeCall call;
  csv.clear();
  std::string input;
  if (Error err = readFile(path, input, limits.fileBytes)) return err;
  OfficeTask task;
  task.input = input;
  // The office tells the formats apart by their content; the extension only has to be one
  // of a spreadsheet.
  const std::string ext = lowerExtension(path);
  task.inputExt = ext.empty() ? ext : ext.substr(1);
  if (task.inputExt != "xlsx" && task.inputExt != "xls" && task.inputExt != "ods")
    task.inputExt = "xlsx";
  task.format = "csv";
  // 44: comma, 34: double quote, 76: UTF-8, 1: from the first line. Only the first sheet is
  // written, whichever sheet was active when the file was saved.
  task.filterOptions = "44,34,76,1";
  task.limit = limits.time;
  task.commandLine = true;
  OfficeResult r = officeRun(task, csv);
  switch (r.failed) {
    case OfficeStep::None: break;
    case OfficeStep::Start: return officeStartError(r.cause);
    case OfficeStep::Open: return Error::Wrap(officeText::kOpenSheetFailed, r.cause);
    case OfficeStep::Save: return Error::Wrap(officeText::kSheetToCSVFailed, r.cause);
    case OfficeStep::TimedOut: return r.cause;
  }
  if (csv.size() > limits.csvBytes) {
    csv.clear();
    return Error::New("表格 " + baseName(path) + " 转成的文本过大（超过 " +
                      std::to_string(limits.csvBytes >> 20) + " MB）");
  }
  return {};
}

}  // namespace kestrin
