// The built-in templates must open in the office engine as they are shipped.
#include <gtest/gtest.h>

#include <poppler-document.h>
#include <poppler-page.h>

#include <filesystem>
#include <memory>

#include "tests/support/testutil.h"

namespace kestrin {
namespace {

TEST(BuiltinTemplates, ConvertToPdfInLibreOffice) {
  test::TempDir dir;
  std::vector<std::string> argv = {"soffice", "--headless", "--norestore",
                                   "-env:UserInstallation=file://" + dir.path + "/profile",
                                   "--convert-to", "pdf", "--outdir", dir.path};
  const char* ids[] = {"01.报告请示", "02.函件", "03.公告通知", "04.会议纪要"};
  for (const char* id : ids)
    argv.push_back(test::sourceDir() + "/data/fill_templates/" + id + ".docx");
  auto r = test::runProcess(argv, {{"HOME", dir.path}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* id : ids) {
    std::string pdf = dir / (std::string(id) + ".pdf");
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdf));
    ASSERT_TRUE(doc) << id;
    ASSERT_GE(doc->pages(), 1) << id;
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    auto rect = page->page_rect();
    // A4 in points.
    EXPECT_NEAR(rect.width(), 595.3, 1.5) << id;
    EXPECT_NEAR(rect.height(), 841.9, 1.5) << id;
    auto text = page->text().to_utf8();
    std::string s(text.begin(), text.end());
    EXPECT_NE(s.find("{{标题}}"), std::string::npos) << id;
  }
}

}  // namespace
}  // namespace kestrin
