// Every built-in template exported by `kestrin ofd` and `kestrin pdf` from the same values, as a
// clerk would, and the OFD drawn by an OFD reader this project did not write (ofd.js in headless
// Chromium, tests/ofd_reader): each page within the pixel tolerance of poppler's drawing of the
// PDF, and the text the reader draws equal to the PDF's.
#include <gtest/gtest.h>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>
#include <string>

#include "backend/base/fsutil.h"
#include "tests/support/fill_fixtures.h"
#include "tests/support/ofd_schema.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

// ReaderCase is one template with its values (tests/fixtures/ofd_reader) and what the PDF must
// show for the case to be what it claims: its page count and the text of its last page.
struct ReaderCase {
  const char* id;
  const char* values;
  bool autoBlankLines;  // the letter has no closing block to put at the foot
  int pages;
  const char* lastPageText;
};

// pdfPages returns the PDF's page count and the text of its last page without white space.
int pdfPages(const std::string& path, std::string& lastText) {
  std::string bytes;
  if (readFile(path, bytes)) return 0;
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), int(bytes.size())));
  if (!doc || doc->pages() == 0) return 0;
  std::unique_ptr<poppler::page> page(doc->create_page(doc->pages() - 1));
  poppler::byte_array utf8 = page->text().to_utf8();
  lastText.clear();
  for (char c : utf8)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') lastText.push_back(c);
  return doc->pages();
}

// One test for the four templates: each comparison starts Chromium once.
TEST(OfdReaderTemplates, EveryTemplateMatchesItsPDFInTheIndependentReader) {
  const ReaderCase cases[] = {
      {"01.报告请示", "request.json", true, 2, "2026年3月12日印发"},
      {"02.函件", "letter.json", false, 1, "（联系人：陈立，联系电话：0571-86001234）"},
      // A notice whose body runs over to a second page, its closing block at the foot.
      {"03.公告通知", "notice.json", true, 2, "2026年6月10日印发"},
      // Minutes with their closing block (呈报, 抄送, 印发).
      {"04.会议纪要", "minutes.json", true, 2, "2026年4月16日印发"},
  };
  ASSERT_EQ(std::size(cases), test::builtinTemplateIDs().size()) << "every built-in template has a case";
  test::BuiltinData data;
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.id);
    test::TempDir dir;
    const std::string values = test::sourceDir() + "/tests/fixtures/ofd_reader/" + c.values;
    for (const char* cmd : {"pdf", "ofd"}) {
      std::vector<std::string> argv = {test::cliPath(), cmd, c.id, "-o", dir / (std::string("out.") + cmd),
                                       "--values", values};
      if (c.autoBlankLines) argv.push_back("--auto-blank-lines");
      test::ProcessResult r = test::runProcess(argv);
      ASSERT_EQ(r.exitCode, 0) << "kestrin " << cmd << ": " << r.err;
    }
    EXPECT_EQ(test::ofdFileSchemaProblems(dir / "out.ofd"), "") << "the package breaks the GB/T 33190 schemas";
    std::string lastText;
    EXPECT_EQ(pdfPages(dir / "out.pdf", lastText), c.pages);
    EXPECT_NE(lastText.find(c.lastPageText), std::string::npos) << lastText;

    // Status 0: every page matches; 1: a page differs; 2: bad use; 3: the reader cannot open
    // or draw the package; 4: the browser or poppler failed. The report says which page and why.
    test::ProcessResult r = test::runProcess(
        {KESTRIN_OFD_COMPARE, dir / "out.ofd", dir / "out.pdf", dir / "reader", "--timeout", "120"});
    EXPECT_EQ(r.exitCode, 0) << "the reader's drawing of the OFD differs from the PDF (status "
                             << r.exitCode << "):\n"
                             << r.out << r.err;
  }
}

}  // namespace
}  // namespace kestrin
