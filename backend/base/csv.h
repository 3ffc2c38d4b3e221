// csv.h — comma-separated values as spreadsheets write them: cells in double quotes with
// doubled quotes inside, line breaks inside quoted cells, records ended by CRLF, LF or CR.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"

namespace kestrin {

// CSVLimits bound what one text may hold, so that a hostile file ends in a message instead
// of exhausting memory.
struct CSVLimits {
  size_t maxRecords = 1000001;     // records, the first one included
  size_t maxColumns = 1000;        // cells of one record
  size_t maxCellBytes = 1 << 20;   // bytes of one cell
};

// CSVRecordSink receives one record: its cells and the line of the text on which it begins
// (1-based). It may move the cells away. Returning false stops the parse without an error.
using CSVRecordSink = std::function<bool(std::vector<std::string>& cells, size_t line)>;

// parseCSV hands every record of text to sink, in order. A line break inside a quoted cell
// comes out as "\n" whichever form it had; text after a closing quote is kept as it stands,
// as spreadsheets read it; a final line break ends the last record and starts no new one.
// It fails with the line of the problem when a quote is never closed, or when a limit is
// exceeded ("CSV 文件第 N 行超过 1000 列", …).
Error parseCSV(std::string_view text, const CSVLimits& limits, const CSVRecordSink& sink);

}  // namespace kestrin
