// Comma-separated values as Excel, LibreOffice and hand-edited files write them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/base/csv.h"

namespace kestrin {
namespace {

using Records = std::vector<std::vector<std::string>>;

Error parseAll(std::string_view text, const CSVLimits& limits, Records& out,
               std::vector<size_t>* lines = nullptr) {
  out.clear();
  return parseCSV(text, limits, [&](std::vector<std::string>& cells, size_t line) {
    out.push_back(cells);
    if (lines) lines->push_back(line);
    return true;
  });
}

TEST(ParseCSV, QuotesLineBreaksAndLineEnds) {
  struct Case {
    const char* name;
    std::string text;
    Records want;
  };
  const Case cases[] = {
      {"plain", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"CRLF, no final line break", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"lone CR ends records", "a\rb\r", {{"a"}, {"b"}}},
      {"empty cells", ",a,,\n", {{"", "a", "", ""}}},
      {"empty line is a record of one empty cell", "a\n\nb\n", {{"a"}, {""}, {"b"}}},
      {"quoted comma and doubled quote", "\"a,b\",\"say \"\"hi\"\"\"\n", {{"a,b", "say \"hi\""}}},
      {"line breaks inside quotes become LF", "\"one\r\ntwo\rthree\nfour\",x\r\n",
       {{"one\ntwo\nthree\nfour", "x"}}},
      {"quote inside an unquoted cell is a character", "5\" disk,a\"b\n", {{"5\" disk", "a\"b"}}},
      {"text after a closing quote is kept", "\"ab\"c,d\n", {{"abc", "d"}}},
      {"empty quoted cell", "\"\",\"\"\n", {{"", ""}}},
      {"spaces are kept", " a , b \n", {{" a ", " b "}}},
      {"Chinese text", "标题,正文\n关于某事的函,\"第一段\n第二段\"\n",
       {{"标题", "正文"}, {"关于某事的函", "第一段\n第二段"}}},
      {"empty text has no record", "", {}},
  };
  for (const Case& c : cases) {
    Records got;
    Error err = parseAll(c.text, CSVLimits{}, got);
    EXPECT_FALSE(err) << c.name << ": " << err.message();
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(ParseCSV, RecordsKnowTheLineTheyStartOn) {
  Records got;
  std::vector<size_t> lines;
  ASSERT_FALSE(parseAll("h\n\"a\nb\nc\",x\nlast\n", CSVLimits{}, got, &lines));
  EXPECT_EQ(lines, (std::vector<size_t>{1, 2, 5}));
}

TEST(ParseCSV, BoundsAndBrokenQuotesEndInAMessage) {
  CSVLimits small;
  small.maxColumns = 3;
  small.maxCellBytes = 8;
  small.maxRecords = 2;
  struct Case {
    const char* name;
    std::string text;
    const char* want;
  };
  const Case cases[] = {
      {"quote never closed", "a\nb,\"op\nen\n", "CSV 文件第 2 行的引号没有闭合"},
      {"too many columns", "a,b,c\nd,e,f,g\n", "CSV 文件第 2 行超过 3 列"},
      {"cell too large, unquoted", "123456789\n", "CSV 文件第 1 行有超过 8 字节的单元格"},
      {"cell too large inside quotes, reported where it began", "x\n\"1234\n5678\n9\"\n",
       "CSV 文件第 2 行有超过 8 字节的单元格"},
      {"too many records", "a\nb\nc\n", "CSV 文件超过 2 行"},
  };
  for (const Case& c : cases) {
    Records got;
    Error err = parseAll(c.text, small, got);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.message(), c.want) << c.name;
  }
  // Exactly at the limits is fine.
  Records got;
  EXPECT_FALSE(parseAll("a,b,c\n12345678\n", small, got));
}

TEST(ParseCSV, TheSinkCanStopEarly) {
  int seen = 0;
  Error err = parseCSV("a\nb\n\"never closed", CSVLimits{}, [&](std::vector<std::string>&, size_t) {
    return ++seen < 2;
  });
  EXPECT_FALSE(err) << "records after the stop are not read";
  EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace kestrin
