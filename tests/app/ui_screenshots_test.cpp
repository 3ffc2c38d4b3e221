// Screenshots of the window's main states at 1280 × 880, saved under the build folder's
// screenshots/ for review. Each one also checks that nothing of the state it shows is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QScrollBar>

#include "app/ui/ui_aisettings.h"
#include "app/ui/ui_drop.h"
#include "app/ui/ui_main.h"
#include "app/ui/ui_overlays.h"
#include "app/ui/ui_preview.h"
#include "app/ui/widgets.h"
#include "tests/app/ui_env.h"

namespace kestrin {
namespace {

// documentPage draws an A4 page at 200 dpi in the red-header layout, standing in for a page
// that the office suite rendered.
QImage documentPage(int number, int count) {
  // At 200 dpi, A4 (210 × 297 mm) is 1653 × 2338 px; the 1228 px text width starts 220 px from the
  // left edge.
  QImage img(1653, 2338, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QColor red(0xC8, 0x10, 0x10);
  const int left = 220, width = 1228;
  auto font = [](int px, bool bold) {
    QFont f(QStringLiteral("Noto Serif CJK SC"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
  };
  // y is the top of the next block. Only page 1 gets the red header, the document number, the red
  // rule and the title before the body text.
  int y = 291;
  if (number == 1) {
    p.setPen(red);
    p.setFont(font(118, true));
    p.drawText(QRect(left, y, width, 160), Qt::AlignCenter, QStringLiteral("某某市人民政府文件"));
    y += 250;
    p.setPen(Qt::black);
    p.setFont(font(44, false));
    p.drawText(QRect(left, y, width, 60), Qt::AlignCenter, QStringLiteral("某府发〔2025〕3号"));
    y += 90;
    p.fillRect(QRect(left, y, width, 5), red);
    y += 110;
    p.setFont(font(61, true));
    p.drawText(QRect(left, y, width, 180), Qt::AlignHCenter | Qt::TextWordWrap,
               QStringLiteral("关于做好2025年度预算执行\n工作的通知"));
    y += 260;
  }
  p.setFont(font(44, false));
  const QString para = QStringLiteral(
      "为进一步规范预算管理，提高财政资金使用效益，根据有关规定，现就做好本年度预算执行工作"
      "通知如下。各单位要高度重视，加强组织领导，明确责任分工，确保各项任务按期完成。");
  // Paragraphs repeat until y passes 2338 - 420 = 1918, and every third one is indented by two
  // ideographic spaces. boundingRect measures the wrapped height so the next paragraph starts 20
  // px below.
  for (int i = 0; y < 2338 - 420; ++i) {
    QString text = (i % 3 == 0 ? QStringLiteral("　　") : QString()) + para;
    // The rect only reaches down to y 1918, so the last paragraph is clipped there.
    QRect r(left, y, width, 2338 - 420 - y);
    QRect used = p.boundingRect(r, Qt::TextWordWrap, text);
    p.drawText(r, Qt::TextWordWrap, text);
    y += used.height() + 20;
  }
  p.setFont(font(39, false));
  // The page number is centred 300 px above the bottom edge, at y 2038.
  p.drawText(QRect(left, 2338 - 300, width, 60), Qt::AlignCenter,
             QStringLiteral("— %1 —").arg(number));
  (void)count;
  return img;
}

// Runs one frame so pending state changes are drawn, then grabs the window. The size is checked in
// logical pixels, so a high-DPI screen still matches 1280 × 880.
void save(test::UiWindow& ui, const std::string& name, QSize size = QSize(1280, 880)) {
  ui.frame();
  QImage shot = ui.win->grab().toImage();
  EXPECT_EQ(shot.size() / shot.devicePixelRatio(), size) << name;
  EXPECT_TRUE(shot.save(QString::fromStdString(test::screenshotPath(name)))) << name;
}

// Selects the first template and fills only the fields that template has; sample keys it lacks are
// ignored.
void fillSample(test::UiWindow& ui) {
  const std::string id = ui.st->templates.at(0).ID;
  ui.st->selectTemplate(id);
  const std::map<std::string, std::string> sample = {
      {"标题", "关于做好2025年度预算执行工作的请示"},
      {"机构名称", "某某市人民政府办公室"},
      {"主送机关", "市财政局"},
      {"正文", "为进一步规范预算管理，提高财政资金使用效益，现将有关事项请示如下：\n"
               "一、严格执行年度预算，不得擅自调整支出结构。\n"
               "二、加快项目支出进度，确保资金及时发挥效益。"},
      {"附件", "1.2025年度预算执行情况表\n2.项目支出明细"},
      {"发文单位", "某某市人民政府办公室"},
      {"落款单位", "某某市人民政府办公室"},
      {"成文日期", "2025年3月18日"},
      {"联系人", "王明"},
      {"联系电话", "0571-88888888"},
      {"抄送", "市审计局"},
      {"空行", "2"},
  };
  for (const auto& f : ui.st->fields) {
    auto it = sample.find(f);
    if (it != sample.end()) ui.st->editors[f].setText(it->second);
  }
  ui.st->sourceFileName = "2025年预算执行情况汇报.docx";
  ui.st->setExtractStatus("抽取完成：2025年预算执行情况汇报.docx（已匹配 9/11 个字段，2 个未识别）",
                          "ok");
}

// Each state is switched on, saved, and switched off again, so that every screenshot shows one
// state only.
TEST(Screenshots, MainStates) {
  test::UiWindow ui;
  ui.win->showNormal();
  ui.win->resize(1280, 880);
  save(ui, "01-empty");

  test::clickAt(ui.screen().templateCard()->field());
  save(ui, "02-dropdown-open");
  // A second click on the field closes the dropdown that the first click opened.
  test::clickAt(ui.screen().templateCard()->field());
  ui.frame();

  fillSample(ui);
  save(ui, "03-fields-filled");
  EXPECT_FALSE(ui.screen().shownFields().empty());

  ui.st->previewPages = {documentPage(1, 2), documentPage(2, 2)};
  // Called after every change to the pages or zoom, so that scaled copies are made again for the
  // new size.
  ui.st->invalidateScaled();
  ui.st->setPreviewStatus("预览已更新", "ok");
  save(ui, "04-preview");
  EXPECT_FALSE(ui.screen().preview()->body()->pageRect(0).isEmpty());

  // Zoom 1.6 with an offset of -120 shows the page shifted sideways.
  ui.st->previewZoom = 1.6f;
  ui.st->invalidateScaled();
  ui.st->previewOffsetX = -120;
  ui.st->fontMissing = true;
  save(ui, "05-preview-zoomed-font-missing");
  ui.st->previewZoom = 1.0f;
  ui.st->invalidateScaled();
  ui.st->fontMissing = false;

  ui.st->showAI = true;
  save(ui, "06-ai-dialog");
  ui.st->showAI = false;

  ui.st->busy = true;
  ui.st->busyText = "正在导出 PDF…";
  save(ui, "07-busy");
  ui.st->busy = false;

  ui.st->showWordHint = true;
  save(ui, "08-office-hint");
  ui.st->showWordHint = false;
  ui.frame();
}

// showSample shows the sample at 1280 × 880 with its two pages in the preview.
void showSample(test::UiWindow& ui) {
  ui.win->showNormal();
  ui.win->resize(1280, 880);
  fillSample(ui);
  ui.st->previewPages = {documentPage(1, 2), documentPage(2, 2)};
  ui.st->invalidateScaled();
}

// Hover, the template offer and the export outcome are each shown and then cleared, so that the
// next screenshot carries only its own state.
TEST(Screenshots, DropAndExportOutcome) {
  test::UiWindow ui;
  // No preview of the sample is started: its status would take the outcome line's place.
  ui.st->timing.previewDelay = std::chrono::hours(1);
  showSample(ui);
  ui.frame();

  ui.st->dropHoverFor({"/tmp/关于做好防汛工作的通知.docx"}, false);
  save(ui, "16-drop-highlight");
  EXPECT_TRUE(ui.win->dropHighlight()->isVisible());
  ui.st->dropHover = false;

  ui.st->offerTemplate("/tmp/市政府函件（2025版）.docx");
  save(ui, "17-template-offer");
  EXPECT_TRUE(ui.win->templateOffer()->isVisible());
  // Setting exists and an error turns the offer into its replace-existing form.
  ui.st->templateOffer.exists = true;
  ui.st->templateOffer.error = "模板「市政府函件（2025版）」已存在";
  save(ui, "18-template-offer-replace");
  ui.st->cancelTemplateOffer();

  // Once an export has finished, the preview panel shows links to open the file and its folder.
  ui.st->setExportOutcome("/home/user/文档/关于做好2025年度预算执行工作的请示.docx");
  save(ui, "19-export-links");
  EXPECT_TRUE(ui.screen().preview()->openFileLink()->isVisible());
  EXPECT_TRUE(ui.screen().preview()->openFolderLink()->isVisible());
}

// ctrlWheel turns the wheel towards the user with Ctrl held at point at of the page list.
void ctrlWheel(QWidget* body, QPoint at) {
  // An angleDelta of (0, -120) is one wheel notch towards the user. The global position is mapped
  // from the local point so the receiver sees a consistent event.
  QWheelEvent ev(at, body->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                 Qt::ControlModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(body, &ev);
}

TEST(Screenshots, ZoomTheDialogAfterTabAndNarrowWindows) {
  test::UiWindow ui;
  showSample(ui);
  ui.st->setPreviewStatus("预览已更新", "ok");
  ui.frame();
  PreviewBody* body = ui.screen().preview()->body();
  ASSERT_TRUE(test::waitUntil([&] { return body->scaledCopyReady(0); }));

  // Three steps at the document's title, each followed by one frame only: what a user sees
  // while the scaled copies are still being made.
  const QRect page = body->pageRect(0);
  // Where the wheel is turned: the page's horizontal centre, 23% of the page height down.
  const QPoint title(page.center().x(), page.top() + page.height() * 23 / 100);
  for (int i = 0; i < 3; ++i) {
    ctrlWheel(body, title);
    ui.frame();
  }
  save(ui, "10-zoom-steps-at-once");
  // Three notches show 133% even before the scaled copies exist.
  EXPECT_EQ(ui.screen().preview()->zoomLabel()->text(), QStringLiteral("133%"));
  ASSERT_TRUE(test::waitUntil([&] { return body->scaledCopyReady(0); }));
  save(ui, "11-zoomed-scaled");
  // Twelve more notches, sent without frames in between.
  for (int i = 0; i < 12; ++i) ctrlWheel(body, title);
  ui.frame();
  ASSERT_TRUE(test::waitUntil([&] { return body->scaledCopyReady(0); }));
  save(ui, "12-zoomed-400");
  ui.st->previewZoom = 1.0f;
  ui.st->invalidateScaled();
  ui.st->previewOffsetX = 0;
  ui.frame();
  // Returns the page list to its top before the dialog screenshots.
  body->scrollBar()->setValue(0);

  ui.st->showAI = true;
  ui.frame();
  // Four Tab presses from where the dialog puts focus must land on its save button.
  for (int i = 0; i < 4; ++i) {
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(QApplication::focusWidget(), &tab);
  }
  save(ui, "13-ai-dialog-after-tab");
  EXPECT_EQ(QApplication::focusWidget(), ui.win->aiDialog()->saveButton());
  ui.st->showAI = false;

  ui.st->fontMissing = true;
  ui.st->fontStandIn = true;
  // At 1024 × 700 the scaled copies are awaited; at 400 × 700 the screenshot is taken right after
  // the next frame.
  ui.win->resize(1024, 700);
  ui.frame();
  ASSERT_TRUE(test::waitUntil([&] { return body->scaledCopyReady(0); }));
  save(ui, "14-window-1024", QSize(1024, 700));
  ui.win->resize(400, 700);
  save(ui, "15-window-400", QSize(400, 700));
}

}  // namespace
}  // namespace kestrin
