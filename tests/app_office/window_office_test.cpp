// The window with the real office engine: a template chosen and filled through the editors is
// rendered by LibreOffice and shown page by page in the preview panel.
#include <gtest/gtest.h>

#include <algorithm>

#include <QLineEdit>
#include <QTextEdit>

#include "app/ui/ui_main.h"
#include "app/ui/ui_preview.h"
#include "app/ui/widgets.h"
#include "tests/app/ui_env.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;

TEST(OfficeWindowUi, TypedFieldsAreRenderedIntoThePanel) {
  {
    test::UiWindow ui;
    AppState& st = *ui.st;
    st.checkWordAtStartAsync();
    test::clickAt(ui.screen().templateCard()->field());
    ui.frame();
    test::clickAt(ui.screen().templateCard()->options().at(2));  // 02.函件
    ui.frame();
    ASSERT_EQ(st.selected, "02.函件");
    auto type = [&](const char* field, const QString& text) {
      EditorField* f = ui.screen().editorFor(field);
      ASSERT_NE(f, nullptr) << field;
      f->editorWidget()->setFocus();
      test::typeText(f->editorWidget(), text);
    };
    type("机构名称", QStringLiteral("某市应急管理局"));
    type("标题", QStringLiteral("关于开展安全生产检查的函"));
    type("正文", QStringLiteral("为切实做好安全生产工作，经研究，定于近期开展安全生产检查。"));
    type("成文日期", QStringLiteral("2026年03月05日"));
    ui.frame();

    ASSERT_TRUE(test::waitUntil([&] { return st.previewStatus == "预览已更新"; }, 300s))
        << st.previewStatus;
    ui.frame();
    PreviewPanel* panel = ui.screen().preview();
    ASSERT_FALSE(st.previewPages.empty());
    // The date as typed is not the standard form: the warning shows the corrected date.
    EXPECT_NE(std::find(st.layoutWarnings.begin(), st.layoutWarnings.end(), "成文日期应写作 2026年3月5日"),
              st.layoutWarnings.end());
    EXPECT_EQ(panel->pageCountLabel()->text(),
              QStringLiteral("共 %1 页").arg(st.previewPages.size()));
    const QRect page = panel->body()->pageRect(0);
    EXPECT_EQ(page.width(), panel->body()->contentRect().width());
    ASSERT_TRUE(test::waitUntil([&] { return panel->body()->scaledCopyReady(0); }));
    EXPECT_EQ(st.previewScaled[0].size.width(), page.width());
    ui.frame();
    QImage shot = ui.win->grab().toImage();
    EXPECT_TRUE(shot.save(QString::fromStdString(test::screenshotPath("09-real-preview"))));
  }
}

}  // namespace
}  // namespace kestrin
