// The PDF export and the preview around the office engine: temporary folders, messages and
// the pages handed back, with the engine missing or the renderer replaced by a stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "backend/base/pngio.h"
#include "backend/office/office_linux.h"
#include "backend/office/preview_image.h"
#include "backend/service.h"
#include "backend/templates/templates.h"
#include "tests/support/fill_fixtures.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;

// StandInRenderer makes the preview run a shell script as its renderer ("$1" = docx,
// "$2" = output folder) while it lives.
struct StandInRenderer {
  explicit StandInRenderer(const std::string& script, std::chrono::milliseconds limit = 20s) {
    setRendererForTesting({"/bin/sh", {"-c", script, "renderer"}});
    setRenderTimeLimitForTesting(limit);
  }
  ~StandInRenderer() {
    setRendererForTesting({});
    setRenderTimeLimitForTesting(0ms);
  }
};

std::string pngOf(int w, int h, bool withDot) {
  RGBAImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(size_t(w) * size_t(h) * 4, 255);
  if (withDot) img.pixels[(size_t(h / 2) * size_t(w) + size_t(w / 2)) * 4] = 0;
  std::string png;
  if (encodePNG(img, png)) throw std::runtime_error("encode");
  return png;
}

// previewFolders lists the "ks-preview-*" folders left in the test's temporary folder.
std::vector<std::string> previewFolders(const test::BuiltinData& data) {
  std::vector<std::string> found;
  for (const std::string& name : data.tempEntries())
    if (name.rfind("ks-preview-", 0) == 0) found.push_back(data.tmp + "/" + name);
  return found;
}

TEST(ExportPDF, MissingEngineFailsWithTheStartMessageAndLeavesNoFolder) {
  test::BuiltinData data;
  setOfficeProgramForTesting("/nonexistent/soffice");
  FieldValues v = test::valuesFor("02.函件", {{"标题", "关于检查的函"}});
  std::string pdf = "stale";
  Error err = ExportPDF("02.函件", v, pdf);
  setOfficeProgramForTesting("");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("导出 PDF 失败: 无法启动 LibreOffice（请确认已安装 LibreOffice）: ", 0), 0u)
      << err.message();
  EXPECT_EQ(pdf, "");
  EXPECT_EQ(data.tempEntries(), std::vector<std::string>{});
  EXPECT_EQ(v["落款单位"], v["机构名称"]) << "the defaults were applied to the caller's map";
}

TEST(ExportPDF, UnknownTemplateAndBrokenTemplate) {
  test::BuiltinData data;
  FieldValues v;
  std::string pdf;
  EXPECT_EQ(ExportPDF("09.无", v, pdf).message(), "未找到模板: 09.无");

  test::writeText(data.home / "kestrin-ui/data/fill_templates/05.坏.docx", "not a zip");
  loadFillTemplates();
  Error err = ExportPDF("05.坏", v, pdf);
  EXPECT_EQ(err.message().rfind("填充失败: ", 0), 0u) << err.message();
  EXPECT_EQ(data.tempEntries(), std::vector<std::string>{});
}

TEST(PreviewPages, PagesWithContentComeBackAndTheFolderGoes) {
  test::BuiltinData data;
  const std::string page1 = pngOf(40, 30, false), page2 = pngOf(40, 30, true);
  test::writeText(data.home / "p1.png", page1);
  test::writeText(data.home / "p2.png", page2);
  // The renderer checks that it was given the filled document inside the preview folder.
  StandInRenderer renderer("[ \"$1\" = \"$2/preview.docx\" ] && [ -s \"$1\" ] || exit 9; cp " +
                           data.home / "p1.png" + " \"$2/page-001.png\"; cp " +
                           data.home / "p2.png" + " \"$2/page-002.png\"");
  FieldValues v = test::valuesFor("02.函件", {{"标题", "关于检查的函"}});
  std::vector<std::string> pages;
  Error err = PreviewPages("02.函件", v, pages);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(pages, (std::vector<std::string>{page1, page2}));
  EXPECT_EQ(previewFolders(data), std::vector<std::string>{});
}

TEST(PreviewPages, BlankOrUndecodablePagesAreReturnedAndTheFolderStays) {
  struct Case { const char* name; std::string page; };
  const Case cases[] = {{"white page", pngOf(40, 30, false)}, {"not a PNG", "garbage"}};
  for (const Case& c : cases) {
    test::BuiltinData data;
    test::writeText(data.home / "p.png", c.page);
    StandInRenderer renderer("cp " + data.home / "p.png" + " \"$2/page-001.png\"");
    FieldValues v = test::valuesFor("02.函件", {});
    std::vector<std::string> pages;
    ASSERT_FALSE(PreviewPages("02.函件", v, pages)) << c.name;
    EXPECT_EQ(pages, std::vector<std::string>{c.page}) << c.name;
    auto left = previewFolders(data);
    ASSERT_EQ(left.size(), 1u) << c.name;
    EXPECT_TRUE(std::filesystem::exists(left[0] + "/preview.docx")) << c.name;
  }
}

TEST(PreviewPages, FailuresKeepTheFolderForExamination) {
  struct Case { const char* name; const char* script; const char* want; const char* kept; };
  const Case cases[] = {
      {"renderer fails", "printf '打开文档失败: 坏' > \"$2/error.txt\"; exit 1",
       "渲染失败: 打开文档失败: 坏", "error.txt"},
      {"renderer hangs", "sleep 300", "渲染超时(300ms)，请确认 LibreOffice 未弹出对话框",
       "preview.docx"},
      {"page cannot be read", "mkdir \"$2/page-001.png\"", "读取第 1 页失败: ", "page-001.png"},
  };
  for (const Case& c : cases) {
    test::BuiltinData data;
    StandInRenderer renderer(c.script, 300ms);
    FieldValues v = test::valuesFor("02.函件", {});
    std::vector<std::string> pages;
    Error err = PreviewPages("02.函件", v, pages);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.message().rfind(c.want, 0), 0u) << c.name << ": " << err.message();
    EXPECT_TRUE(pages.empty()) << c.name;
    auto left = previewFolders(data);
    ASSERT_EQ(left.size(), 1u) << c.name;
    EXPECT_TRUE(std::filesystem::exists(left[0] + "/" + c.kept)) << c.name;
  }
}

TEST(PreviewPages, UnknownTemplateCreatesNoFolder) {
  test::BuiltinData data;
  FieldValues v;
  std::vector<std::string> pages;
  EXPECT_EQ(PreviewPages("09.无", v, pages).message(), "未找到模板: 09.无");
  EXPECT_EQ(data.tempEntries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrin
