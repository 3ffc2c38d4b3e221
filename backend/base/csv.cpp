#include "backend/base/csv.h"

namespace kestrin {

namespace {

std::string lineText(size_t line) { return "CSV 文件第 " + std::to_string(line) + " 行"; }

// sizeText writes a size for a sentence: "1 MB " or "8 字节", spaced as Chinese text spaces
// Latin words.
std::string sizeText(size_t bytes) {
  if (bytes >= (size_t(1) << 20) && bytes % (size_t(1) << 20) == 0)
    return std::to_string(bytes >> 20) + " MB ";
  return std::to_string(bytes) + " 字节";
}

}  // namespace

Error parseCSV(std::string_view text, const CSVLimits& limits, const CSVRecordSink& sink) {
  std::vector<std::string> cells;
  std::string cell;
  size_t records = 0;
  size_t line = 1;        // line of the text at position i
  size_t recordLine = 1;  // line on which the current record began
  size_t quoteLine = 0;   // line of the opening quote of the cell being read, 0 outside quotes
  bool quoted = false;    // inside a quoted cell
  bool cellStart = true;  // nothing of the current cell read yet
  bool recordOpen = false;

  auto endCell = [&]() -> Error {
    if (cells.size() >= limits.maxColumns)
      return Error::New(lineText(recordLine) + "超过 " + std::to_string(limits.maxColumns) + " 列");
    cells.push_back(std::move(cell));
    cell.clear();
    cellStart = true;
    return {};
  };
  // endRecord returns false in stop when the sink wants no more records.
  auto endRecord = [&](bool& stop) -> Error {
    if (Error err = endCell()) return err;
    if (++records > limits.maxRecords)
      return Error::New("CSV 文件超过 " + std::to_string(limits.maxRecords) + " 行");
    stop = !sink(cells, recordLine);
    cells.clear();
    recordOpen = false;
    return {};
  };
  auto append = [&](std::string_view s) -> Error {
    if (cell.size() + s.size() > limits.maxCellBytes)
      return Error::New(lineText(quoteLine ? quoteLine : line) + "有超过 " +
                        sizeText(limits.maxCellBytes) + "的单元格");
    cell.append(s);
    return {};
  };

  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (!recordOpen) {
      recordOpen = true;
      recordLine = line;
    }
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < n && text[i + 1] == '"') {
          if (Error err = append("\"")) return err;
          i += 2;
        } else {
          quoted = false;
          quoteLine = 0;
          ++i;
        }
      } else if (c == '\r' || c == '\n') {
        if (Error err = append("\n")) return err;
        i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
        ++line;
      } else {
        // Copy the run of ordinary characters at once.
        size_t end = text.find_first_of("\"\r\n", i);
        if (end == std::string_view::npos) end = n;
        if (Error err = append(text.substr(i, end - i))) return err;
        i = end;
      }
      continue;
    }
    if (c == '"' && cellStart) {
      quoted = true;
      quoteLine = line;
      cellStart = false;
      ++i;
    } else if (c == ',') {
      if (Error err = endCell()) return err;
      ++i;
    } else if (c == '\r' || c == '\n') {
      bool stop = false;
      if (Error err = endRecord(stop)) return err;
      if (stop) return {};
      i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
      ++line;
    } else {
      size_t end = text.find_first_of(",\r\n", i);
      if (end == std::string_view::npos) end = n;
      // A quote in the middle of an unquoted cell is an ordinary character.
      if (Error err = append(text.substr(i, end - i))) return err;
      cellStart = false;
      i = end;
    }
  }
  if (quoted) return Error::New(lineText(quoteLine) + "的引号没有闭合");
  if (recordOpen) {
    bool stop = false;
    if (Error err = endRecord(stop)) return err;
  }
  return {};
}

}  // namespace kestrin
