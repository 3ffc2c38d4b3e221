// Batches through the real LibreOffice: a spreadsheet read by Calc gives the same documents as
// the same rows in .csv files, and a PDF batch keeps going past a row the engine fails on.
#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "backend/batch/batch.h"
#include "backend/office/wordcom.h"
#include "backend/templates/template_fields.h"
#include "tests/support/batch_fixtures.h"
#include "tests/support/fill_fixtures.h"

namespace kestrin {
namespace {

constexpr const char* kLetter = "02.函件";


std::string pdfText(const std::string& path) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc) return "";
  std::string text;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    auto utf8 = page->text().to_utf8();
    for (char c : std::string(utf8.begin(), utf8.end()))
      if (c != ' ' && c != '\n' && c != '\r') text += c;
  }
  return text;
}

TEST(BatchOffice, SpreadsheetAndBothCSVEncodingsGiveTheSameDocuments) {
  test::BuiltinData data;
  const std::string utf8 = data.home / "名单.csv", ansi = data.home / "名单-ansi.csv";
  test::writeText(utf8, "\xEF\xBB\xBF" + test::letterRowsCSV());
  const std::string gb = test::gb18030(test::letterRowsCSV());
  ASSERT_FALSE(gb.empty());
  test::writeText(ansi, gb);
  // The spreadsheet is made by LibreOffice Calc from the same rows.
  const std::string made = data.home / "made";
  auto conv = test::runProcess(
      {"soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + made + "/profile",
       "--infilter=CSV:44,34,76,1", "--convert-to", "xlsx", "--outdir", made, utf8},
      {{"HOME", made}});
  ASSERT_EQ(conv.exitCode, 0) << conv.err;
  const std::string xlsx = made + "/名单.xlsx";
  ASSERT_TRUE(std::filesystem::exists(xlsx)) << conv.out << conv.err;

  std::vector<std::string> fields;
  ASSERT_FALSE(GetTemplateFields(kLetter, fields));
  std::vector<std::vector<std::string>> names;
  std::vector<std::string> outs;
  for (const std::string& rows : {utf8, ansi, xlsx}) {
    BatchTable table;
    Error err = readBatchTable(rows, fields, table);
    ASSERT_FALSE(err) << rows << ": " << err.message();
    EXPECT_EQ(table.rows.size(), 4u) << rows;
    BatchOptions o;
    o.templateID = kLetter;
    o.outDir = data.home / ("out-" + std::to_string(outs.size()));
    BatchResult r;
    ASSERT_FALSE(RunBatch(table, o, {}, r)) << rows;
    EXPECT_EQ(r.written, 4) << rows;
    names.push_back(test::fileNames(o.outDir));
    outs.push_back(o.outDir);
  }
  ASSERT_EQ(names[0].size(), 4u);
  EXPECT_EQ(names[1], names[0]) << "GB18030";
  EXPECT_EQ(names[2], names[0]) << "xlsx";
  // The line break inside a cell survived every route as a paragraph of its own.
  EXPECT_NE(test::documentXml(outs[2] + "/关于商请协助检查的函.docx").find(">请于月底前报送名单。<"),
            std::string::npos);
  for (const std::string& f : names[0]) {
    const std::string want = test::documentXml(outs[0] + "/" + f);
    EXPECT_FALSE(want.empty()) << f;
    for (size_t i = 1; i < outs.size(); ++i)
      EXPECT_EQ(test::documentXml(outs[i] + "/" + f), want) << f << " from source " << i;
  }
  EXPECT_TRUE(data.tempEntries().empty());
}

TEST(BatchOffice, PDFRowsGoOnPastARowTheEngineFailsOn) {
  test::BuiltinData data;
  std::vector<std::string> fields;
  ASSERT_FALSE(GetTemplateFields(kLetter, fields));
  BatchTable table;
  ASSERT_FALSE(tableFromCSV("标题,正文\n关于甲事的函,甲。\n关于故障演练的函,乙。\n关于丙事的函,丙。\n",
                            fields, table));
  // Each worker owns its engine; the second row's document fails as an engine that crashed
  // would.
  std::atomic<int> converters{0};
  BatchHooks hooks;
  hooks.makeConverter = [&converters](int worker) -> PDFConverter {
    ++converters;
    PDFConverter engine = engineConverter(worker);
    return [engine](std::string_view docx, std::string& pdf) {
      if (test::documentXmlOf(docx).find("故障演练") != std::string::npos)
        return Error::New("模拟的引擎故障");
      return engine(docx, pdf);
    };
  };
  BatchOptions o;
  o.templateID = kLetter;
  o.outDir = data.home / "out";
  o.format = BatchFormat::Both;
  o.jobs = 2;
  BatchResult r;
  ASSERT_FALSE(RunBatch(table, o, hooks, r));
  EXPECT_EQ(converters.load(), 2);
  EXPECT_EQ(r.written, 2);
  ASSERT_EQ(r.failures.size(), 1u);
  EXPECT_EQ(r.failures[0].row, 2);
  EXPECT_EQ(r.failures[0].reason, "导出 PDF 失败: 模拟的引擎故障");
  EXPECT_EQ(test::fileNames(o.outDir),
            (std::vector<std::string>{"关于丙事的函.docx", "关于丙事的函.pdf", "关于故障演练的函.docx",
                                      "关于甲事的函.docx", "关于甲事的函.pdf"}))
      << "the failed row's .docx stays; no half-written PDF";
  EXPECT_NE(pdfText(o.outDir + "/关于甲事的函.pdf").find("关于甲事的函"), std::string::npos);
  EXPECT_NE(pdfText(o.outDir + "/关于丙事的函.pdf").find("丙。"), std::string::npos);
  EXPECT_TRUE(data.tempEntries().empty());
}

}  // namespace
}  // namespace kestrin
