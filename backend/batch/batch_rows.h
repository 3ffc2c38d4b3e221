// batch_rows.h — the rows of a batch: a spreadsheet whose first row names template fields and
// whose every further row is one document.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"

namespace kestrin {

// Bounds on a spreadsheet from outside.
inline constexpr size_t kMaxRowsFileBytes = size_t(64) << 20;  // the file, and its CSV text
inline constexpr size_t kMaxBatchRows = 1000000;               // rows below the first one
inline constexpr size_t kMaxBatchColumns = 1000;
inline constexpr size_t kMaxCellBytes = size_t(1) << 20;
// How many rows the window shows before a batch starts.
inline constexpr size_t kSampleRows = 8;

// ColumnUse says what a column of the spreadsheet is used for.
enum class ColumnUse {
  Field,      // its name is a field of the template: its cells fill that field
  Unknown,    // its name is no field of the template
  Duplicate,  // an earlier column already fills the same field
  Unnamed,    // its first cell is empty
};

// BatchColumn is one column of the spreadsheet.
struct BatchColumn {
  std::string name;  // the first row's cell, trimmed
  ColumnUse use = ColumnUse::Unknown;
  bool hasData = false;  // some row below the first has a non-blank cell in it
};

// BatchRow is one document: its row number (1 for the first row below the names, counted
// the way the spreadsheet counts, blank rows included) and the cells of the used columns,
// in the order of BatchTable::fields.
struct BatchRow {
  int number = 0;
  std::vector<std::string> cells;
};

// BatchTable is a spreadsheet read for one template.
struct BatchTable {
  std::vector<BatchColumn> columns;  // every column of the first row, in order
  std::vector<std::string> fields;   // the fields that a column fills, in column order
  std::vector<size_t> fieldColumns;  // the column of each entry of fields
  std::vector<std::string> missing;  // the template's fields without a column, in order
  std::vector<std::vector<std::string>> sample;  // the first rows, every column, as they stand
  std::vector<BatchRow> rows;        // every row below the first that is not blank
  std::string source;                // how the file was read: "UTF-8", "GB18030", "表格（.xlsx）" …
};

// ignoredColumnNotes describes each column that fills no field, once, for the user: a column
// whose name is no field, a second column for the same field, a column without a name that
// holds data. Unnamed empty columns, which spreadsheet programs leave behind, are not noted.
std::vector<std::string> ignoredColumnNotes(const BatchTable& table, const std::string& templateID);

// tableFromCSV reads UTF-8 comma-separated text (a leading byte-order mark is dropped) as the
// rows of a batch for a template with these fields. Names are matched to fields exactly,
// after trimming; cells are taken as they stand, line breaks inside them as "\n". Extra cells
// of a row beyond the first row's columns are dropped, missing ones count as empty. A row
// whose every cell is blank is skipped. It fails when the text breaks a bound, is empty, has
// no column named after a field, has no row below the names, or has a cell that is not UTF-8
// ("表格第 N 行第 M 列的文字不是有效的 UTF-8…", N the line of the text where the row starts).
Error tableFromCSV(std::string_view csv, const std::vector<std::string>& fields, BatchTable& out);

// readBatchTable reads the spreadsheet at path for a template with these fields: .csv files
// directly (UTF-8 with or without a byte-order mark, UTF-16 with one, otherwise GB18030 as
// Excel on Chinese Windows saves them), .xlsx, .xls and .ods files through the office
// engine, which gives their first sheet. It fails as tableFromCSV does, and also for another
// extension, a file over kMaxRowsFileBytes, a .csv in none of those encodings, or a failed
// conversion.
Error readBatchTable(const std::string& path, const std::vector<std::string>& fields,
                     BatchTable& out);

}  // namespace kestrin
