// The spreadsheet conversion on Linux: LibreOffice Calc writes the first sheet as CSV.
#include <sys/stat.h>

#include <cerrno>

#include "backend/base/fsutil.h"
#include "backend/office/office_linux.h"
#include "backend/office/office_text.h"
#include "backend/office/sheet_csv.h"
#include "backend/office/wordcom.h"

namespace kestrin {

Error sheetToCSV(const std::string& path, std::string& csv, const SheetLimits& limits) {
  OfficeCall call;
  csv.clear();
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return systemError("打开文件 " + path + " 失败", errno);
  if (S_ISDIR(st.st_mode)) return Error::New("读取文件 " + path + " 失败: 这是一个文件夹");
  if (size_t(st.st_size) > limits.fileBytes) return Error::New("文件 " + path + " 过大");
  // 44: comma, 34: double quote, 76: UTF-8, 1: from the first line. Only the first sheet is
  // written, whichever sheet was active when the file was saved.
  OfficeLimits run{limits.time, limits.csvBytes};
  OfficeResult r =
      officeConvert(path, "csv:Text - txt - csv (StarCalc):44,34,76,1", false, csv, run);
  switch (r.failed) {
    case OfficeStep::None: return {};
    case OfficeStep::Start: return officeStartError(r.cause);
    case OfficeStep::Open: return Error::Wrap(officeText::kOpenSheetFailed, r.cause);
    case OfficeStep::Save: return Error::Wrap(officeText::kSheetToCSVFailed, r.cause);
  }
  return {};
}

}  // namespace kestrin
