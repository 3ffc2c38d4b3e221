// The spreadsheet conversion on Linux: LibreOffice Calc writes the first sheet as CSV.
//
// It runs on the headless command line, not in the resident engine: LibreOfficeKit 7.4 as
// Debian ships it loads no spreadsheet ("loadComponentFromURL returned an empty reference"),
// where the command line converts the same file. One start per batch is all it costs.
#include "backend/base/compound_file.h"
#include "backend/base/fsutil.h"
#include "backend/base/zipio.h"
#include "backend/office/office_linux.h"
#include "backend/office/office_text.h"
#include "backend/office/sheet_csv.h"
#include "backend/office/wordcom.h"

namespace kestrin {

namespace {

enum class SheetKind { Sheet, Locked, Other };

// sheetKind tells from its content whether a file is a spreadsheet LibreOffice can read, one
// locked with a password, or something else (a document, a text, a picture): an .xlsx is a
// ZIP package with a workbook part, an .ods one with a spreadsheet's media type, an .xls a
// compound file with a workbook stream; a password-protected .xlsx is a compound file with an
// encrypted package, a password-protected .ods has encryption data in its manifest.
SheetKind sheetKind(std::string_view bytes) {
  if (bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4)) {
    ZipArchive zip;
    if (openZipBytes(bytes, zip)) return SheetKind::Other;
    if (zipEntryIndex(zip, "xl/workbook.xml") >= 0) return SheetKind::Sheet;
    int64_t mime = zipEntryIndex(zip, "mimetype");
    std::string type, manifest;
    if (mime < 0 || readZipEntry(zip, mime, type, 256) ||
        type.rfind("application/vnd.oasis.opendocument.spreadsheet", 0) != 0)
      return SheetKind::Other;
    int64_t m = zipEntryIndex(zip, "META-INF/manifest.xml");
    if (m >= 0 && !readZipEntry(zip, m, manifest, size_t(4) << 20) &&
        manifest.find("encryption-data") != std::string::npos)
      return SheetKind::Locked;
    return SheetKind::Sheet;
  }
  if (isCompoundFile(bytes)) {
    if (compoundHasStream(bytes, "EncryptedPackage")) return SheetKind::Locked;
    if (compoundHasStream(bytes, "Workbook") || compoundHasStream(bytes, "Book"))
      return SheetKind::Sheet;
  }
  return SheetKind::Other;
}

}  // namespace

Error sheetToCSV(const std::string& path, std::string& csv, const SheetLimits& limits) {
  OfficeCall call;
  csv.clear();
  std::string input;
  if (Error err = readRegularFile(path, input, limits.fileBytes)) return err;
  const std::string name = baseName(path);
  if (input.empty()) return Error::New("表格 " + name + " 是空的");
  switch (sheetKind(input)) {
    case SheetKind::Sheet: break;
    case SheetKind::Locked: return Error::New("表格 " + name + " 有密码保护，请先取消密码");
    case SheetKind::Other: return Error::New(name + " 不是有效的表格文件");
  }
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
  task.memoryLimit = limits.memory;
  OfficeResult r = officeRun(task, csv);
  if (r.outOfMemory) return Error::New("表格过大，无法读取（超过内存上限）");
  switch (r.failed) {
    case OfficeStep::None: break;
    case OfficeStep::Start: return officeStartError(r.cause);
    case OfficeStep::Open:
      // LibreOffice says only that it could not load the file; a workbook it cannot open is
      // mostly a damaged one or one with a password (which an .xls does not show outside).
      return Error::New("无法读取表格 " + name + "：文件已损坏或有密码保护（有密码的请先取消密码）");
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
