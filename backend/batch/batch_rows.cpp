#include "backend/batch/batch_rows.h"

#include <map>

#include "backend/base/csv.h"
#include "backend/base/fsutil.h"
#include "backend/base/text_decode.h"
#include "backend/base/textutil.h"
#include "backend/office/sheet_csv.h"

namespace kestrin {

namespace {

constexpr std::string_view kBOM = "\xEF\xBB\xBF";

bool isBlank(std::string_view s) { return trimSpace(s).empty(); }

// groupDigits writes n with a space between groups of three digits ("1 000 000").
std::string groupDigits(size_t n) {
  std::string digits = std::to_string(n);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(digits.begin() + long(at - 3), ' ');
  return digits;
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += "、";
    out += n;
  }
  return out;
}

}  // namespace

std::vector<std::string> ignoredColumnNotes(const BatchTable& table, const std::string& templateID) {
  std::vector<std::string> notes;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const BatchColumn& c = table.columns[i];
    switch (c.use) {
      case ColumnUse::Field: break;
      case ColumnUse::Unknown:
        notes.push_back("表格列“" + c.name + "”不是模板 " + templateID + " 的字段，已忽略");
        break;
      case ColumnUse::Duplicate:
        notes.push_back("表格列“" + c.name + "”重复（第 " + std::to_string(i + 1) +
                        " 列），只用第一个同名列");
        break;
      case ColumnUse::Unnamed:
        if (c.hasData)
          notes.push_back("表格第 " + std::to_string(i + 1) + " 列没有列名，已忽略");
        break;
    }
  }
  return notes;
}

Error tableFromCSV(std::string_view csv, const std::vector<std::string>& fields, BatchTable& out) {
  out = BatchTable{};
  if (csv.substr(0, kBOM.size()) == kBOM) csv.remove_prefix(kBOM.size());

  std::map<std::string, bool> isField;
  for (const std::string& f : fields) isField[f] = true;
  std::map<std::string, bool> taken;
  bool header = true, tooMany = false, anyText = false;
  int number = 0;

  CSVLimits limits;
  // The header and one row too many still reach the count of rows below.
  limits.maxRecords = kMaxBatchRows + 2;
  limits.maxColumns = kMaxBatchColumns;
  limits.maxCellBytes = kMaxCellBytes;
  Error badText;
  Error err = parseCSV(csv, limits, [&](std::vector<std::string>& cells, size_t line) {
    // A cell that is not UTF-8 would reach a document as U+FFFD, which nobody proofreading a
    // batch would notice: the table is refused, naming the cell.
    for (size_t i = 0; i < cells.size(); ++i) {
      if (isValidUTF8(cells[i])) continue;
      badText = Error::New("表格第 " + std::to_string(line) + " 行第 " + std::to_string(i + 1) +
                           " 列的文字不是有效的 UTF-8（请将表格另存为“CSV UTF-8”后再试）");
      return false;
    }
    for (const std::string& cell : cells) anyText = anyText || !isBlank(cell);
    if (header) {
      header = false;
      for (std::string& cell : cells) {
        BatchColumn col;
        col.name = std::string(trimSpace(cell));
        if (col.name.empty()) {
          col.use = ColumnUse::Unnamed;
        } else if (!isField.count(col.name)) {
          col.use = ColumnUse::Unknown;
        } else if (taken[col.name]) {
          col.use = ColumnUse::Duplicate;
        } else {
          col.use = ColumnUse::Field;
          taken[col.name] = true;
          out.fields.push_back(col.name);
          out.fieldColumns.push_back(out.columns.size());
        }
        out.columns.push_back(std::move(col));
      }
      return true;
    }
    ++number;
    if (size_t(number) > kMaxBatchRows) {
      tooMany = true;
      return false;
    }
    // Cells beyond the names are columns without a name; the notes mention those with data.
    while (out.columns.size() < cells.size()) out.columns.push_back({"", ColumnUse::Unnamed, false});
    bool blank = true;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (isBlank(cells[i])) continue;
      blank = false;
      out.columns[i].hasData = true;
    }
    if (blank) return true;
    BatchRow row;
    row.number = number;
    row.cells.reserve(out.fieldColumns.size());
    for (size_t col : out.fieldColumns)
      row.cells.push_back(col < cells.size() ? cells[col] : std::string());
    if (out.sample.size() < kSampleRows) out.sample.push_back(cells);
    out.rows.push_back(std::move(row));
    return true;
  });
  if (err) return err;
  if (badText) return badText;
  if (tooMany) return Error::New("表格超过 " + groupDigits(kMaxBatchRows) + " 行");
  // A sheet without a single filled cell (an empty workbook gives an empty line) is empty.
  if (!anyText) return Error::New("表格是空的");
  for (const std::string& f : fields)
    if (!taken[f]) out.missing.push_back(f);
  if (out.fields.empty())
    return Error::New("表格第一行没有与模板字段同名的列（字段为：" + joinNames(fields) + "）");
  if (out.rows.empty()) return Error::New("表格第一行下面没有内容");
  return {};
}

Error readBatchTable(const std::string& path, const std::vector<std::string>& fields,
                     BatchTable& out) {
  out = BatchTable{};
  const std::string ext = lowerExtension(path);
  std::string text;
  std::string source;
  if (ext == ".csv") {
    std::string bytes;
    if (Error err = readRegularFile(path, bytes, kMaxRowsFileBytes)) return err;
    DecodedText decoded = decodeText(bytes);
    if (!isValidUTF8(bytes) && decoded.encoding != "GB18030" &&
        decoded.encoding.rfind("UTF-16", 0) != 0)
      return Error::New("无法识别表格文件 " + baseName(path) +
                        " 的编码（请另存为“CSV UTF-8”或 GB18030 编码的 CSV）");
    text = std::move(decoded.text);
    source = std::string(decoded.encoding);
  } else if (ext == ".xlsx" || ext == ".xls" || ext == ".ods") {
    SheetLimits limits;
    limits.fileBytes = kMaxRowsFileBytes;
    limits.csvBytes = kMaxRowsFileBytes;
    if (Error err = sheetToCSV(path, text, limits)) return err;
    source = "表格（" + ext + "）";
  } else {
    return Error::New("不支持的表格文件 " + baseName(path) + "（请使用 .xlsx、.xls、.ods 或 .csv）");
  }
  if (Error err = tableFromCSV(text, fields, out)) return err;
  out.source = std::move(source);
  return {};
}

}  // namespace kestrin
