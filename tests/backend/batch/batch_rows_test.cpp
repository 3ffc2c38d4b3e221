// The rows of a batch from .csv files: names matched to fields, encodings, bounds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backend/batch/batch_rows.h"
#include "tests/support/batch_fixtures.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

const std::vector<std::string> kLetterFields = {"机构名称", "文号", "标题", "主送机关", "正文",
                                                "落款单位", "成文日期", "联系人", "联系电话", "空行"};

TEST(BatchTable, ColumnsMatchedIgnoredAndMissing) {
  const std::string csv =
      "\xEF\xBB\xBF 标题 ,备注,正文,,标题,主送机关\r\n"
      "关于甲的函,内部,\"第一段\r\n第二段\",,另一个标题,甲局\r\n"
      ",,,,,\r\n"
      "关于乙的函,,一段\r\n"
      "关于丙的函,,,,,丙局,多出的格\r\n";
  BatchTable t;
  Error err = tableFromCSV(csv, kLetterFields, t);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(t.fields, (std::vector<std::string>{"标题", "正文", "主送机关"}));
  EXPECT_EQ(t.fieldColumns, (std::vector<size_t>{0, 2, 5}));
  EXPECT_EQ(t.missing, (std::vector<std::string>{"机构名称", "文号", "落款单位", "成文日期", "联系人",
                                                 "联系电话", "空行"}));
  ASSERT_EQ(t.rows.size(), 3u) << "the blank row is no document";
  EXPECT_EQ(t.rows[0].number, 1);
  EXPECT_EQ(t.rows[0].cells, (std::vector<std::string>{"关于甲的函", "第一段\n第二段", "甲局"}));
  EXPECT_EQ(t.rows[1].number, 3) << "rows keep the numbers the spreadsheet shows";
  EXPECT_EQ(t.rows[1].cells, (std::vector<std::string>{"关于乙的函", "一段", ""}));
  EXPECT_EQ(t.rows[2].cells, (std::vector<std::string>{"关于丙的函", "", "丙局"}));
  ASSERT_EQ(t.sample.size(), 3u);
  EXPECT_EQ(t.sample[0][1], "内部");

  EXPECT_EQ(ignoredColumnNotes(t, "02.函件"),
            (std::vector<std::string>{
                "表格列“备注”不是模板 02.函件 的字段，已忽略",
                "表格列“标题”重复（第 5 列），只用第一个同名列",
                "表格第 7 列没有列名，已忽略",
            }))
      << "the empty unnamed fourth column is left unmentioned";
}

TEST(BatchTable, UnusableSpreadsheetsEndInAMessage) {
  struct Case {
    const char* name;
    std::string csv;
    const char* want;
  };
  const Case cases[] = {
      {"empty", "", "表格是空的"},
      {"no field names", "姓名,单位\n张三,甲局\n", "表格第一行没有与模板字段同名的列（字段为：机构名称、文号、"},
      {"only the names", "标题,正文\r\n", "表格第一行下面没有内容"},
      {"only blank rows", "标题,正文\n,\n \n", "表格第一行下面没有内容"},
      {"broken quote", "标题\n\"关于\n", "CSV 文件第 2 行的引号没有闭合"},
      {"too many columns", std::string("标题") + std::string(1000, ',') + "\n", "CSV 文件第 1 行超过 1000 列"},
      // An empty workbook comes out of the office as one empty line.
      {"an empty line", "\n", "表格是空的"},
      {"blank names, blank rows", " ,\n,\n", "表格是空的"},
      // Text that is not UTF-8 would reach the documents as U+FFFD.
      {"a cell not UTF-8", "标题,正文\n关于甲的函,甲\n\"关于\n乙\",\"乙\xFF\"\n", "表格第 3 行第 2 列的文字不是有效的 UTF-8"},
      {"a surrogate in a name", "标题,\xED\xA0\x80\n关于甲的函,甲\n", "表格第 1 行第 2 列的文字不是有效的 UTF-8"},
      {"one row too many", "标题\n" + [] {
         std::string rows;
         for (size_t i = 0; i <= kMaxBatchRows; ++i) rows += "甲\n";
         return rows;
       }(), "表格超过 1 000 000 行"},
  };
  for (const Case& c : cases) {
    BatchTable t;
    Error err = tableFromCSV(c.csv, kLetterFields, t);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.message().rfind(c.want, 0), 0u) << c.name << ": " << err.message();
  }
}

TEST(BatchTable, CSVFilesInTheEncodingsExcelWrites) {
  test::TempDir dir;
  const std::string text = "标题,正文\r\n关于“统计”的函,\"第一段\r\n第二段€\"\r\n";
  const std::string gb = test::gb18030(text);
  ASSERT_FALSE(gb.empty());
  ASSERT_NE(gb, text);
  struct Case {
    const char* name;
    std::string bytes;
    const char* source;
  };
  const Case cases[] = {
      {"utf8.csv", text, "UTF-8"},
      {"bom.CSV", "\xEF\xBB\xBF" + text, "UTF-8"},
      {"ansi.csv", gb, "GB18030"},
  };
  for (const Case& c : cases) {
    test::writeText(dir / c.name, c.bytes);
    BatchTable t;
    Error err = readBatchTable(dir / c.name, kLetterFields, t);
    ASSERT_FALSE(err) << c.name << ": " << err.message();
    EXPECT_EQ(t.source, c.source) << c.name;
    ASSERT_EQ(t.rows.size(), 1u) << c.name;
    EXPECT_EQ(t.rows[0].cells, (std::vector<std::string>{"关于“统计”的函", "第一段\n第二段€"})) << c.name;
  }
}

TEST(BatchTable, FilesThatCannotBeRead) {
  test::TempDir dir;
  test::writeText(dir / "garbled.csv", "标题\n\xFF\xFE\xFD\x80\n");
  test::writeText(dir / "rows.txt", "标题\n甲\n");
  const std::string big = dir / "big.csv";
  test::writeText(big, "标题\n");
  ASSERT_EQ(::truncate(big.c_str(), off_t(kMaxRowsFileBytes) + 1), 0);
  struct Case {
    std::string path;
    const char* want;
  };
  // Files that are no spreadsheet, or locked ones, are told apart before the office is asked.
  ASSERT_EQ(::mkfifo((dir / "fifo.csv").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.xlsx").c_str(), 0600), 0);
  test::writeText(dir / "empty.xlsx", "");
  test::writeText(dir / "notes.xlsx", "标题,正文\n");
  test::writeZip(dir / "document.xlsx", test::minimalDocx("<w:p/>"));
  const std::string compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  const std::string encrypted("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
  test::writeText(dir / "locked.xlsx", compound + std::string(504, '\0') + encrypted);
  test::writeZip(dir / "locked.ods",
                 {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", true},
                  {"content.xml", "encrypted bytes"},
                  {"META-INF/manifest.xml",
                   "<manifest:manifest><manifest:file-entry manifest:full-path=\"content.xml\">"
                   "<manifest:encryption-data/></manifest:file-entry></manifest:manifest>"}});
  const Case cases[] = {
      {dir / "fifo.csv", "不是普通文件"},
      {dir / "fifo.xlsx", "不是普通文件"},
      {dir / "empty.xlsx", "表格 empty.xlsx 是空的"},
      {dir / "notes.xlsx", "notes.xlsx 不是有效的表格文件"},
      {dir / "document.xlsx", "document.xlsx 不是有效的表格文件"},
      {dir / "locked.xlsx", "表格 locked.xlsx 有密码保护，请先取消密码"},
      {dir / "locked.ods", "表格 locked.ods 有密码保护，请先取消密码"},
      {dir / "garbled.csv", "无法识别表格文件 garbled.csv 的编码"},
      {dir / "rows.txt", "不支持的表格文件 rows.txt（请使用 .xlsx、.xls、.ods 或 .csv）"},
      {big, "过大"},
      {dir / "missing.csv", "打开文件 "},
  };
  for (const Case& c : cases) {
    BatchTable t;
    Error err = readBatchTable(c.path, kLetterFields, t);
    ASSERT_TRUE(err) << c.path;
    EXPECT_NE(err.message().find(c.want), std::string::npos) << err.message();
  }
}

}  // namespace
}  // namespace kestrin
