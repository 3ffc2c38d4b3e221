// sheet_csv.h — the rows of a spreadsheet (.xlsx, .xls, .ods) as UTF-8 comma-separated text,
// read by the office engine.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>

#include "backend/base/error.h"

namespace kestrin {

// SheetLimits bound the conversion of a spreadsheet from outside.
struct SheetLimits {
  size_t fileBytes = size_t(64) << 20;     // the spreadsheet file
  size_t csvBytes = size_t(64) << 20;      // the text it gives
  std::chrono::milliseconds time{180000};  // the engine's work on it
  size_t memory = size_t(2) << 30;         // the address space of the office reading it
};

// sheetToCSV has LibreOffice Calc read the first sheet of the spreadsheet at path and stores
// its cells in csv: UTF-8 without a
// byte-order mark, comma-separated, text in double quotes, line breaks inside cells kept,
// each cell as the spreadsheet shows it (dates and numbers in their display format). It
// fails when the file is missing, not a regular file or too large, when it is empty ("表格 X
// 是空的"), no spreadsheet by its content ("X 不是有效的表格文件") or locked with a password
// ("表格 X 有密码保护，请先取消密码"), when the engine cannot start or cannot open it, when
// the office runs into its memory ceiling ("表格过大，无法读取（超过内存上限）"), or when
// another limit is exceeded.
Error sheetToCSV(const std::string& path, std::string& csv, const SheetLimits& limits = {});

}  // namespace kestrin
