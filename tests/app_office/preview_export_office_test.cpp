// The window's preview and PDF export through the real office engine: LibreOffice lays the
// filled template out, the pages come back into the state and are scaled for the panel.
#include <gtest/gtest.h>

#include "app/actions/preview_scale.h"
#include "app/state/model.h"
#include "tests/app/app_env.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// busyMinimum of 0 lets busy clear as soon as the work ends. The fields are filled directly in the
// state rather than through widgets.
struct OfficeWindow : ::testing::Test {
  test::DataFolder data;
  test::TempDir dir;
  std::unique_ptr<AppState> st;

  void SetUp() override {
    st = NewAppState();
    st->timing.busyMinimum = 0ms;
    st->selectTemplate("02.函件");
    st->editors.at("机构名称").text = "某市应急管理局";
    st->editors.at("标题").text = "关于开展安全生产检查的函";
    st->editors.at("正文").text = "第一段。\n第二段。";
  }
  void TearDown() override { st.reset(); }
};

// A preview asked for before the office check is only marked pending; checkWordAtStartAsync then
// runs it. Scaled to 600 px wide, a 1654 × 2339 page becomes 848 px high, since 2339 × 600 / 1654
// = 848.5 is truncated.
TEST_F(OfficeWindow, APreviewAskedForBeforeTheCheckShowsA4PagesScaledForThePanel) {
  st->kickPreview();
  EXPECT_TRUE(st->pendingPreview);
  st->checkWordAtStartAsync();
  ASSERT_TRUE(waitUntil([&] { return st->previewStatus == "预览已更新"; }, 300s))
      << st->previewStatus;
  EXPECT_TRUE(st->wordAvailable);
  ASSERT_FALSE(st->previewPages.empty());
  EXPECT_EQ(st->previewPages[0].size(), QSize(1654, 2339));
  const QSize a4 = previewScaledSize(st->previewPages[0], 600);
  EXPECT_EQ(a4, QSize(600, 848));
  st->ensureScaled(600, previewScaleNeeds({QRect(QPoint(0, 0), a4)}, QRect(0, 0, 600, 880),
                                          QSize(1920, 1080)));
  ASSERT_TRUE(waitUntil([&] { return !st->scaleRunning; }));
  ASSERT_EQ(st->previewScaled.size(), st->previewPages.size());
  EXPECT_EQ(st->previewScaled[0].image.size(), QSize(600, 848));
}

// The save dialog is replaced so the PDF goes into the temporary folder under the suggested name,
// and the empty Error stands for success. rfind at position 0 checks that the file begins with
// %PDF.
TEST_F(OfficeWindow, PDFExportWritesTheChosenFile) {
  st->dialogs.save = [&](const std::string&, const std::string&, const std::string& name,
                         const std::vector<FileFilter>&, std::string& path) {
    path = dir / name;
    return Error();
  };
  st->exportPDF();
  ASSERT_TRUE(st->busy);
  ASSERT_TRUE(waitUntil([&] { return !st->busy; }, 300s));
  EXPECT_EQ(st->previewStatus, "已导出：关于开展安全生产检查的函.pdf");
  EXPECT_EQ(test::readText(dir / "关于开展安全生产检查的函.pdf").rfind("%PDF", 0), 0u);
}

}  // namespace
}  // namespace kestrin
