// The PDF export and the preview around the office engine: temporary folders and messages,
// with the engine missing or the document refused before it gets there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "backend/base/pngio.h"
#include "backend/office/office_linux.h"
#include "backend/office/docpages.h"
#include "backend/office/preview_image.h"
#include "backend/office/renderer_mode.h"
#include "backend/office/wordcom.h"
#include "backend/service.h"
#include "backend/templates/templates.h"
#include "tests/support/fill_fixtures.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;

// previewFolders lists the "ks-preview-*" folders left in the test's temporary folder.
std::vector<std::string> previewFolders(const test::BuiltinData& data) {
  std::vector<std::string> found;
  for (const std::string& name : data.tempEntries())
    if (name.rfind("ks-preview-", 0) == 0) found.push_back(data.tmp + "/" + name);
  return found;
}

TEST(ExportPDF, MissingEngineFailsWithTheStartMessageAndLeavesNoFolder) {
  test::BuiltinData data;
  // The engine path is swapped for one that cannot exist, so ExportPDF fails when it tries to
  // start LibreOffice, and the override is cleared on the next line before any ASSERT can return
  // early and leave it set for later tests.
  setOfficeProgramForTesting("/nonexistent/soffice");
  FieldValues v = test::valuesFor("02.函件", {{"标题", "关于检查的函"}});
  // pdf starts non-empty so the check below shows that a failed export clears the caller's output
  // instead of leaving the old value.
  std::string pdf = "stale";
  Error err = ExportPDF("02.函件", v, pdf);
  setOfficeProgramForTesting("");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("导出 PDF 失败: 无法启动 LibreOffice（请确认已安装 LibreOffice）: ", 0), 0u)
      << err.message();
  EXPECT_EQ(pdf, "");
  // No entry at all may remain in the temporary folder: a failed export removes the working folder
  // it made.
  EXPECT_EQ(data.tempEntries(), std::vector<std::string>{});
  EXPECT_EQ(v["落款单位"], v["机构名称"]) << "the defaults were applied to the caller's map";
}

TEST(ExportPDF, UnknownTemplateAndBrokenTemplate) {
  test::BuiltinData data;
  FieldValues v;
  std::string pdf;
  // An id that was never loaded fails at lookup and names the id in the message.
  EXPECT_EQ(ExportPDF("09.无", v, pdf).message(), "未找到模板: 09.无");

  // Writing bytes that are no ZIP under the template folder and reloading makes 05.坏 a known
  // template, so the export passes lookup and fails only while filling.
  test::writeText(data.home / "kestrin-ui/data/fill_templates/05.坏.docx", "not a zip");
  loadFillTemplates();
  Error err = ExportPDF("05.坏", v, pdf);
  EXPECT_EQ(err.message().rfind("填充失败: ", 0), 0u) << err.message();
  // Unlike the preview below, a failed export keeps nothing in the temporary folder.
  EXPECT_EQ(data.tempEntries(), std::vector<std::string>{});
}

TEST(PreviewPages, FillFailureKeepsTheFolderWithTheReason) {
  test::BuiltinData data;
  test::writeText(data.home / "kestrin-ui/data/fill_templates/05.坏.docx", "not a zip");
  loadFillTemplates();
  FieldValues v;
  std::vector<std::string> pages;
  Error err = PreviewPages("05.坏", v, pages);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("填充失败: ", 0), 0u) << err.message();
  EXPECT_TRUE(pages.empty());
  // The preview keeps exactly one ks-preview folder, and its error.txt holds the same text the
  // caller got.
  auto left = previewFolders(data);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(test::readText(left[0] + "/error.txt"), err.message());
  EXPECT_FALSE(std::filesystem::exists(left[0] + "/preview.docx")) << "nothing was filled";
}

// A file that is no ZIP archive reaches the office engine nowhere: LibreOffice would lay its
// bytes out as plain text and the export or preview would report success.
TEST(DocxToPDF, AFileThatIsNoArchiveIsRefused) {
  test::TempDir dir;
  test::writeText(dir / "letter.docx", "关于检查的函\n这不是 docx 文件");
  // The three entry points share this prefix: docxToPDF puts "LibreOffice " in front of it and
  // adds a hint about the docx structure, RenderDocxPagePNGs returns it bare, and the renderer
  // mode writes it into error.txt.
  std::string want = "打开文档失败: 打开压缩包失败: ";

  Error err = docxToPDF(dir / "letter.docx", dir / "out.pdf");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("LibreOffice " + want, 0), 0u) << err.message();
  EXPECT_NE(err.message().find("（请确认生成的 docx 文件结构完整）"), std::string::npos);
  // The refusal happens before LibreOffice runs, so no PDF file is created.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));

  std::vector<std::string> pages;
  err = RenderDocxPagePNGs(dir / "letter.docx", dir.path, &pages);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind(want, 0), 0u) << err.message();
  EXPECT_TRUE(pages.empty());

  // The renderer mode takes the docx and the output folder as its two arguments and reports this
  // failure as exit code 1 rather than through an Error.
  EXPECT_EQ(runAsPreviewRenderer({dir / "letter.docx", dir / "out"}), 1);
  EXPECT_EQ(test::readText(dir / "out/error.txt").rfind(want, 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "out/page-001.png"));
}

TEST(PreviewPages, UnknownTemplateCreatesNoFolder) {
  test::BuiltinData data;
  FieldValues v;
  std::vector<std::string> pages;
  EXPECT_EQ(PreviewPages("09.无", v, pages).message(), "未找到模板: 09.无");
  // Lookup fails before any ks-preview folder is made, so unlike a fill failure nothing is kept.
  EXPECT_EQ(data.tempEntries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrin
