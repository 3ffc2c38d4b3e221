// The exported file one click away: the outcome line's links after an export and after a batch,
// and the links they hand to the desktop.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <atomic>
#include <thread>
#include <QUrl>

#include "app/platform/file_opener.h"
#include "backend/base/fsutil.h"
#include "backend/office/office_linux.h"
#include "app/ui/ui_batch.h"
#include "app/ui/ui_main.h"
#include "app/ui/ui_preview.h"
#include "app/ui/widgets.h"
#include "tests/app/ui_env.h"
#include "tests/support/batch_fixtures.h"

// UrlCatcher stands in for the desktop: Qt hands it the links of the schemes it registers.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Holds each link in fully encoded form, as the desktop would receive it.
  QStringList links;
 public slots:
  // Has to stay a slot named open, because setUrlHandler finds it by that name through the moc
  // output included at the end of the file.
  void open(const QUrl& url) { links << url.toString(QUrl::FullyEncoded); }
};

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

struct LinksUi : ::testing::Test {
  test::UiWindow ui;
  std::vector<std::string> opened;
  void SetUp() override {
    ui.st->timing.busyMinimum = 0ms;
    // Links are collected here instead of reaching the desktop.
    ui.st->openURL = [this](const std::string& url) { opened.push_back(url); };
    // The template's own preview comes first, from a stand-in layout, so that the outcome line
    // is what the export leaves.
    ui.st->wordChecked = ui.st->wordAvailable = true;
    ui.st->services.isFontInstalled = [](const std::string&) { return true; };
    // Yields one white page, index 0 of 1, so rendering ends quickly.
    ui.st->services.previewPages = [](const std::string&, FieldValues&, bool,
                                      const PreviewPageSink& onPage, LayoutFindings&) {
      QImage page(40, 56, QImage::Format_RGBA8888_Premultiplied);
      page.fill(Qt::white);
      onPage(0, 1, page);
      return Error{};
    };
    ui.st->selectTemplate("02.函件");
    // Waits until the template's own preview has finished, so its status cannot overwrite the
    // outcome line the export leaves later.
    ASSERT_TRUE(waitUntil([&] {
      ui.frame();
      return !ui.st->previewPages.empty() && !ui.st->previewRendering;
    }));
  }
  PreviewPanel& panel() { return *ui.screen().preview(); }
  // exportTo runs the Word export to path with the stand-in result err.
  void exportTo(const std::string& path, Error err) {
    // The save dialog always answers path, and the export returns err without writing anything.
    ui.st->dialogs.save = [path](const std::string&, const std::string&, const std::string&,
                                 const std::vector<FileFilter>&, std::string& out) {
      out = path;
      return Error{};
    };
    ui.st->services.fillAndExport = [err](const std::string&, FieldValues&, const std::string&,
                                          bool) { return err; };
    test::clickAt(panel().exportWordButton());
    ASSERT_TRUE(waitUntil([&] {
      ui.frame();
      return !ui.st->busy;
    }));
    // One more frame after the busy phase, so the widgets show the final state.
    ui.frame();
  }
};

TEST_F(LinksUi, AfterAnExportTheFileAndItsFolderOpen) {
  test::TempDir dir;
  // 导出 #1.docx: the Chinese, the space and the # are written as a link must hold them.
  const std::string path = dir / "导出 #1.docx";
  exportTo(path, {});
  EXPECT_EQ(panel().statusLabel()->text(), QStringLiteral("（已导出：导出 #1.docx）"));
  ASSERT_TRUE(panel().openFileLink()->isVisible());
  ASSERT_TRUE(panel().openFolderLink()->isVisible());
  EXPECT_EQ(panel().openFileLink()->text(), QStringLiteral("打开"));
  EXPECT_EQ(panel().openFolderLink()->text(), QStringLiteral("打开所在文件夹"));

  test::clickAt(panel().openFileLink());
  ui.frame();
  test::clickAt(panel().openFolderLink());
  ui.frame();
  EXPECT_EQ(opened, (std::vector<std::string>{
                        "file://" + dir.path + "/%E5%AF%BC%E5%87%BA%20%231.docx",
                        "file://" + dir.path}));

  // The outcome stays until other news takes the line, and the links go with it.
  waitUntil([] { return false; }, 2500ms);
  ui.frame();
  EXPECT_TRUE(panel().openFileLink()->isVisible()) << "the links do not time out";
  // Any later status takes the line, and both links hide.
  ui.st->setPreviewStatus("正在渲染真实版面…", "busy");
  ui.frame();
  EXPECT_FALSE(panel().openFileLink()->isVisible());
  EXPECT_FALSE(panel().openFolderLink()->isVisible());
}

TEST_F(LinksUi, AFailedExportHasNoLinks) {
  test::TempDir dir;
  exportTo(dir / "成功.docx", {});
  ASSERT_TRUE(panel().openFileLink()->isVisible());
  exportTo(dir / "失败.docx", Error::New("填充失败: 模板损坏"));
  EXPECT_EQ(panel().statusLabel()->text(), QStringLiteral("（导出失败: 填充失败: 模板损坏）"));
  EXPECT_FALSE(panel().openFileLink()->isVisible());
  EXPECT_FALSE(panel().openFolderLink()->isVisible());
  // Fakes a pending click on the hidden file link. After a failed export it must open nothing.
  ui.st->linkOpenFile.clicks = 1;
  ui.frame();
  EXPECT_TRUE(opened.empty()) << "a stale click opens nothing";
}

// The third export button: beside 导出 PDF, the same Save dialog with 标题.ofd, the busy
// overlay, the file written whole and the outcome line with its links; a failure writes nothing.
TEST_F(LinksUi, TheOFDButtonExportsLikeThePDFButton) {
  test::TempDir dir;
  Button* ofd = panel().exportOFDButton();
  Button* pdf = panel().exportPDFButton();
  ui.frame();
  ASSERT_TRUE(ofd->isVisible());
  EXPECT_EQ(ofd->text(), QStringLiteral("导出 OFD"));
  // The OFD button shares a container with the PDF button and sits to its right.
  EXPECT_EQ(ofd->parentWidget()->parentWidget(), pdf->parentWidget()->parentWidget());
  EXPECT_GT(ofd->mapToGlobal(QPoint(0, 0)).x(), pdf->mapToGlobal(QPoint(0, 0)).x());

  ui.st->editors.at("标题").setText("关于开展检查的函");
  std::string askedTitle, askedExt, askedName;
  std::vector<FileFilter> askedFilters;
  std::string target = dir / "函.ofd";
  ui.st->dialogs.save = [&](const std::string& t, const std::string& e, const std::string& n,
                            const std::vector<FileFilter>& f, std::string& out) {
    askedTitle = t, askedExt = e, askedName = n, askedFilters = f;
    out = target;
    return Error{};
  };
  std::atomic<bool> release{false};
  Error result;
  // Waits until release is set, so the test can see the busy overlay before the export ends.
  ui.st->services.exportOFD = [&](const std::string& id, FieldValues& v, std::string& bytes, bool) {
    while (!release) std::this_thread::sleep_for(5ms);
    bytes = "OFD " + id + " " + v["标题"];
    return result;
  };
  test::clickAt(ofd);
  ui.frame();
  EXPECT_TRUE(ui.st->busy);
  EXPECT_EQ(ui.st->busyText, "正在导出 OFD…");
  // Only after the busy text is checked is the export let go.
  release = true;
  ASSERT_TRUE(waitUntil([&] {
    ui.frame();
    return !ui.st->busy;
  }));
  ui.frame();
  EXPECT_EQ(askedTitle, "保存套打结果为 OFD");
  EXPECT_EQ(askedExt, "ofd");
  // The suggested name is the title plus the .ofd extension.
  EXPECT_EQ(askedName, "关于开展检查的函.ofd");
  ASSERT_EQ(askedFilters.size(), 2u);
  EXPECT_EQ(askedFilters[0].pattern, "*.ofd");
  // The app writes the returned bytes to the chosen file whole.
  EXPECT_EQ(test::readText(target), "OFD 02.函件 关于开展检查的函");
  EXPECT_EQ(panel().statusLabel()->text(), QStringLiteral("（已导出：函.ofd）"));
  ASSERT_TRUE(panel().openFileLink()->isVisible());
  test::clickAt(panel().openFileLink());
  ui.frame();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "file://" + dir.path + "/%E5%87%BD.ofd");

  target = dir / "失败.ofd";
  result = Error::New("导出 OFD 失败: 字体 X 无法读取");
  test::clickAt(ofd);
  ASSERT_TRUE(waitUntil([&] {
    ui.frame();
    return !ui.st->busy;
  }));
  ui.frame();
  EXPECT_EQ(panel().statusLabel()->text(), QStringLiteral("（导出失败: 导出 OFD 失败: 字体 X 无法读取）"));
  EXPECT_FALSE(panel().openFileLink()->isVisible());
  // A failed export creates no file.
  EXPECT_FALSE(pathExists(target));
}

TEST_F(LinksUi, AfterABatchADocumentAndTheFolderOpen) {
  const std::string rows = ui.data.dir / "名单.csv";
  const std::string out = ui.data.dir / "公文";
  test::writeText(rows, test::letterRowsCSV());
  ui.st->dialogs.open = [rows](const std::string&, const std::vector<FileFilter>&,
                               std::string& path) {
    path = rows;
    return Error{};
  };
  ui.st->dialogs.folder = [out](const std::string&, std::string& path) {
    path = out;
    return Error{};
  };
  // Steps in order: open the dialog, pick rows (read in the background), pick the folder, start,
  // then wait for Done.
  ui.st->openBatch();
  ui.st->pickBatchRows();
  ASSERT_TRUE(waitUntil([&] { return !ui.st->batch.reading; }));
  ui.st->pickBatchFolder();
  ui.st->startBatch();
  ASSERT_TRUE(waitUntil([&] {
    ui.frame();
    return ui.st->batch.phase == BatchPhase::Done;
  }));
  ui.frame();
  BatchDialog& dlg = *ui.win->batchDialog();
  ASSERT_TRUE(dlg.openFirstLink()->isVisible());
  ASSERT_TRUE(dlg.openFolderLink()->isVisible());
  // Saves a screenshot of the result links.
  QImage shot = ui.win->grab().toImage();
  EXPECT_TRUE(shot.save(QString::fromStdString(test::screenshotPath("batch-04-result-links"))));
  test::clickAt(dlg.openFirstLink());
  ui.frame();
  test::clickAt(dlg.openFolderLink());
  ui.frame();
  // The first row's document, and the folder of them all.
  EXPECT_EQ(opened, (std::vector<std::string>{fileURL(out + "/关于商请协助检查的函.docx"),
                                              fileURL(out)}));
  // fileURL percent-encodes the folder name as the literal expects.
  EXPECT_EQ(opened.at(1), "file://" + ui.data.dir.path + "/%E5%85%AC%E6%96%87");
}

TEST(OpenFileURL, OnlyLocalFilesReachTheDesktop) {
  UrlCatcher catcher;
  // Catches all three schemes, so any link that got through would be recorded.
  for (const char* scheme : {"file", "https", "javascript"})
    QDesktopServices::setUrlHandler(scheme, &catcher, "open");
  test::LogCapture log;
  openFileURL("file:///tmp/%E5%85%AC%E6%96%87/a.docx");
  openFileURL("https://example.com/a.docx");
  openFileURL("javascript:alert(1)");
  // A file URL with a host and an empty string are refused too; four refusals are logged, and only
  // the local file link reaches the catcher.
  openFileURL("file://server/share/a.docx");
  openFileURL("");
  // The handlers are removed right after the calls, so later tests get the default ones.
  for (const char* scheme : {"file", "https", "javascript"}) QDesktopServices::unsetUrlHandler(scheme);
  EXPECT_EQ(catcher.links, QStringList{QStringLiteral("file:///tmp/%E5%85%AC%E6%96%87/a.docx")});
  int refused = 0;
  for (const auto& line : log.lines())
    if (line.rfind("[ui] 已忽略非本机文件链接", 0) == 0) ++refused;
  EXPECT_EQ(refused, 4);
}

}  // namespace
}  // namespace kestrin

#include "outcome_links_test.moc"
