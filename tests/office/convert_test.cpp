// .doc conversion through the real LibreOffice.
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/base/zipio.h"
#include "backend/office/office_linux.h"
#include "backend/office/wordcom.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::ScopedEnv;
using test::TempDir;

// docxText returns the text of every w:t element of the document part, in order.
std::string docxText(const std::string& path) {
  ZipArchive a;
  std::string xml;
  if (openZip(path, a) || readZipEntry(a, zipEntryIndex(a, "word/document.xml"), xml)) return "";
  std::string text;
  for (size_t at = xml.find("<w:t"); at != std::string::npos; at = xml.find("<w:t", at + 1)) {
    char next = xml[at + 4];
    if (next != '>' && next != ' ') continue;
    size_t start = xml.find('>', at) + 1;
    text += xml.substr(start, xml.find("</w:t>", start) - start);
  }
  return text;
}

TEST(OfficeConvert, DocMadeByLibreOfficeConvertsBackToDocx) {
  TempDir dir;
  // CI runs as root, possibly without a home folder; temporary files go to a folder of the
  // test's own so that it can see what the conversions leave behind.
  ScopedEnv noHome("HOME", std::nullopt);
  ScopedEnv tmp("TMPDIR", dir / "tmp");
  std::filesystem::create_directories(dir / "tmp");
  const std::string text = "关于开展安全检查的通知 Safety check 2026";
  test::writeZip(dir / "in.docx",
                 test::minimalDocx("<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"));

  ASSERT_FALSE(wordConvert(dir / "in.docx", dir / "src.doc", 0));
  std::string doc = test::readText(dir / "src.doc");
  ASSERT_GE(doc.size(), 8u);
  EXPECT_EQ(doc.substr(0, 4), "\xD0\xCF\x11\xE0") << "not an OLE compound file";

  Error err = wordConvert(dir / "src.doc", dir / "out.docx", 12);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(docxText(dir / "out.docx"), text);
  EXPECT_EQ(test::readText(dir / "src.doc"), doc) << "the source changed";
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp")) << "a run folder was left behind";
}

TEST(OfficeConvert, SourceLibreOfficeCannotLoadFailsAtOpening) {
  TempDir dir;
  test::writeText(dir / "broken.doc", std::string("PK\x03\x04", 4) + "truncated archive");
  Error err = wordConvert(dir / "broken.doc", dir / "out.docx", 12);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "LibreOffice 打开源文档失败: 无法载入文档（文件已损坏或格式不受支持）");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.docx"));
}

TEST(OfficeConvert, ADocumentTheEngineCannotLoadGoesToTheCommandLine) {
  // The LibreOfficeKit of Debian 12 loads no spreadsheet; LibreOffice's command line converts
  // one. Before a failure is reported the command line gets its turn.
  const std::string sheetNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  TempDir dir;
  test::writeZip(dir / "t.xlsx", {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
       "</Types>"},
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<workbook xmlns=\"" + sheetNs + "\" xmlns:r=\"" + rel + "\"><sheets>"
                          "<sheet name=\"名单\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + sheetNs + "\"><sheetData><row r=\"1\">"
                                   "<c r=\"A1\" t=\"inlineStr\"><is><t>张三</t></is></c></row></sheetData></worksheet>"},
  });
  std::string xlsx = test::readText(dir / "t.xlsx");
  OfficeTask task;
  task.input = xlsx;
  task.inputExt = "xlsx";
  task.format = "pdf";
  std::string pdf;
  OfficeResult r = officeRun(task, pdf);
  ASSERT_EQ(r.failed, OfficeStep::None) << r.cause.message();
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
}

TEST(OfficeConvert, EngineAnswersItsVersion) {
  std::string served;
  EXPECT_TRUE(IsWordAvailable(&served));
  EXPECT_EQ(served.rfind("LibreOffice ", 0), 0u) << served;
}

}  // namespace
}  // namespace kestrin
