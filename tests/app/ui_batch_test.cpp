// Batch generation from the window: the button of the template card, the dialog with its table
// of matched and ignored columns, a run with a failing row, cancelling, and the checks before
// a start.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app/platform/platform_text.h"
#include "app/ui/ui_aisettings.h"
#include "app/ui/ui_batch.h"
#include "app/ui/ui_main.h"
#include "app/ui/widgets.h"
#include "tests/app/ui_env.h"
#include "tests/support/batch_fixtures.h"

namespace kestrin {
namespace {

using test::waitUntil;

// The rows of the letter template with one column more that is no field.
struct BatchUi : ::testing::Test {
  test::UiWindow ui;
  // The spreadsheet and the output folder both lie in the test's own data folder.
  std::string rows = ui.data.dir / "名单.csv";
  std::string out = ui.data.dir / "公文";
  // Counters of how often the file and folder dialogs were asked for.
  int opened = 0, folders = 0;

  // The file dialogs are replaced by functions that check the title and filter, hand back the
  // fixed paths and report no error, so no real dialog opens.
  void SetUp() override {
    test::writeText(rows, test::letterRowsCSV());
    ui.st->dialogs.open = [this](const std::string& title, const std::vector<FileFilter>& filters,
                                 std::string& path) {
      ++opened;
      EXPECT_EQ(title, "选择表格");
      EXPECT_EQ(filters.at(0).pattern, "*.xlsx;*.xls;*.ods;*.csv");
      path = rows;
      return Error{};
    };
    ui.st->dialogs.folder = [this](const std::string& title, std::string& path) {
      ++folders;
      EXPECT_EQ(title, "选择输出文件夹");
      path = out;
      return Error{};
    };
  }
  BatchDialog& dlg() { return *ui.win->batchDialog(); }
  // Every click is followed by a frame so the state change is laid out before the next check.
  void click(QWidget* w) {
    test::clickAt(w);
    ui.frame();
  }
  // openWithRows selects the letter template, opens the dialog and reads the spreadsheet.
  void openWithRows() {
    ui.st->selectTemplate("02.函件");
    ui.frame();
    click(ui.screen().templateCard()->batchButton());
    ASSERT_TRUE(dlg().isVisible());
    click(dlg().pickRowsButton());
    // The spreadsheet is read in the background; each poll lays out a frame so the finished read
    // is taken into the state.
    ASSERT_TRUE(waitUntil([&] {
      ui.frame();
      return !ui.st->batch.reading;
    }));
    ui.frame();
    ASSERT_TRUE(ui.st->batch.table) << ui.st->batch.status;
  }
  // waitForPhase lays out frames until the batch reaches the phase, then one more, since the
  // update that changed it may have run after the frame's layout.
  bool waitForPhase(BatchPhase phase) {
    bool reached = waitUntil([&] {
      ui.frame();
      return ui.st->batch.phase == phase;
    });
    ui.frame();
    return reached;
  }
};

TEST_F(BatchUi, TheButtonNeedsATemplate) {
  EXPECT_FALSE(ui.screen().templateCard()->batchButton()->isVisible());
  // A click recorded on the button while no template is selected changes nothing.
  ui.st->batch.btnOpen.clicks = 1;
  ui.frame();
  EXPECT_EQ(ui.st->batch.phase, BatchPhase::Closed);
  EXPECT_FALSE(dlg().isVisible());
  ui.st->selectTemplate("02.函件");
  ui.frame();
  EXPECT_TRUE(ui.screen().templateCard()->batchButton()->isVisible());
  EXPECT_EQ(ui.screen().templateCard()->batchButton()->text(), QStringLiteral("批量生成…"));
}

TEST_F(BatchUi, ChooseRunAndSeeTheFailedRow) {
  openWithRows();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(dlg().rowsNameLabel()->fullText(), QStringLiteral("名单.csv"));
  // Five columns: four match fields and one is ignored, giving four documents from four rows.
  EXPECT_EQ(dlg().statusLabel()->text(), QStringLiteral("共 4 行，将生成 4 份；4 列已匹配，1 列忽略"));
  QTableWidget* t = dlg().table();
  ASSERT_TRUE(t->isVisible());
  ASSERT_EQ(t->columnCount(), 5);
  EXPECT_EQ(t->rowCount(), 4);
  EXPECT_EQ(t->horizontalHeaderItem(0)->text(), QStringLiteral("标题\n✓ 已匹配"));
  EXPECT_EQ(t->horizontalHeaderItem(3)->text(), QStringLiteral("备注\n✗ 忽略"));
  // A line break inside a cell is shown as ↵ in the table.
  EXPECT_EQ(t->item(0, 2)->text(), QStringLiteral("现商请贵局派员参加检查组。↵请于月底前报送名单。"));
  // Row labels count from one, so row index 3 is labelled 4.
  EXPECT_EQ(t->verticalHeaderItem(3)->text(), QStringLiteral("4"));
  EXPECT_TRUE(dlg().missingLabel()->isVisible());
  EXPECT_TRUE(dlg().missingLabel()->text().startsWith(QStringLiteral("没有对应列的字段留空或取默认值：机构名称、文号、")))
      << dlg().missingLabel()->text().toStdString();

  // Nothing starts without an output folder; PDF needs the office suite.
  click(dlg().startButton());
  EXPECT_EQ(ui.st->batch.phase, BatchPhase::Choosing);
  EXPECT_EQ(dlg().startErrorLabel()->text(), QStringLiteral("请先选择输出文件夹"));
  click(dlg().pickFolderButton());
  EXPECT_EQ(dlg().folderLabel()->fullText(), QString::fromStdString(out));
  EXPECT_FALSE(dlg().startErrorLabel()->isVisible()) << "a new choice clears the refusal";
  // wordChecked with wordAvailable false stands for an office check that ran and found nothing.
  ui.st->wordChecked = true;
  ui.st->wordAvailable = false;
  // Button 1 is PDF, the second entry of the format table in the next test.
  click(dlg().formatButton(1));
  EXPECT_TRUE(dlg().formatButton(1)->chosen());
  click(dlg().startButton());
  EXPECT_EQ(ui.st->batch.phase, BatchPhase::Choosing);
  EXPECT_EQ(dlg().startErrorLabel()->text().toStdString(), platform_text::kBatchPDFNeedsOffice);
  EXPECT_TRUE(ui.st->showWordHint);
  // The hint is cleared by hand so the test does not carry it into later steps.
  ui.st->showWordHint = false;
  click(dlg().formatButton(0));
  EXPECT_EQ(ui.st->batch.format, BatchFormat::Docx);
  EXPECT_FALSE(dlg().startErrorLabel()->isVisible());
  EXPECT_EQ(dlg().statusLabel()->text(), QStringLiteral("共 4 行，将生成 4 份；4 列已匹配，1 列忽略"));

  test::typeText(dlg().nameField()->lineEdit(), QStringLiteral("{{行号}}-{{标题}}"));
  EXPECT_EQ(ui.st->batch.namePattern.text, "{{行号}}-{{标题}}");
  ui.frame();
  QImage shot = ui.win->grab().toImage();
  EXPECT_TRUE(shot.save(QString::fromStdString(test::screenshotPath("batch-01-dialog"))));

  // Row 2's document cannot be written: a folder has its name.
  std::filesystem::create_directories(out + "/2-关于报送统计_数据的函.docx");
  click(dlg().startButton());
  ASSERT_TRUE(waitForPhase(BatchPhase::Done)) << ui.st->batch.status;
  EXPECT_TRUE(dlg().resultPage()->isVisible());
  EXPECT_FALSE(dlg().choosePage()->isVisible());
  EXPECT_EQ(dlg().titleLabel()->text(), QStringLiteral("批量生成完成"));
  EXPECT_EQ(dlg().resultLine()->text(), QStringLiteral("已生成 3 份，失败 1 份"));
  EXPECT_TRUE(dlg().failureList()->text().startsWith(QStringLiteral("第 2 行: 写出文件失败: 已有同名文件夹 ")))
      << dlg().failureList()->text().toStdString();
  // The listing holds four names: three documents and the blocking folder; row 4 has an empty
  // title, so its pattern gives "4-".
  EXPECT_EQ(test::fileNames(out),
            (std::vector<std::string>{"1-关于商请协助检查的函.docx", "2-关于报送统计_数据的函.docx",
                                      "3-关于商请协助检查的函.docx", "4-.docx"}));
  EXPECT_FALSE(test::documentXml(out + "/4-.docx").empty());
  shot = ui.win->grab().toImage();
  EXPECT_TRUE(shot.save(QString::fromStdString(test::screenshotPath("batch-03-result"))));

  // Done closes the dialog and returns the phase to Closed.
  click(dlg().doneButton());
  EXPECT_EQ(ui.st->batch.phase, BatchPhase::Closed);
  EXPECT_FALSE(dlg().isVisible());
  // Opened again for the same template, the choices are still there.
  click(ui.screen().templateCard()->batchButton());
  EXPECT_EQ(dlg().rowsNameLabel()->fullText(), QStringLiteral("名单.csv"));
  EXPECT_EQ(dlg().folderLabel()->fullText(), QString::fromStdString(out));
}

TEST_F(BatchUi, CancelStopsAfterTheDocumentsInProgressAndKeepsThem) {
  // The first progress report waits until the test lets it go: the batch is "in the middle".
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  // The real run is kept, and the replacement hands every call on to it.
  auto run = ui.st->services.runBatch;
  ui.st->services.runBatch = [&, run](const BatchTable& table, const BatchOptions& options,
                                      const BatchHooks& hooks, BatchResult& result) {
    BatchHooks held = hooks;
    bool first = true;
    // first is captured by value and the lambda is mutable, so only the first report of this run
    // blocks; report is the original hook and is called before waiting, so the state sees one
    // document done.
    held.progress = [&, first, report = hooks.progress](const BatchProgress& p) mutable {
      report(p);
      if (!first) return;
      first = false;
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return release; });
    };
    return run(table, options, held, result);
  };
  openWithRows();
  click(dlg().pickFolderButton());
  click(dlg().startButton());
  ASSERT_TRUE(waitUntil([&] {
    ui.frame();
    return ui.st->batch.progress.done >= 1;
  }));
  ui.frame();
  EXPECT_TRUE(dlg().progressPage()->isVisible());
  EXPECT_FALSE(dlg().closeButton()->isVisible()) << "a running batch cannot be closed";
  EXPECT_TRUE(dlg().progressLabel()->text().startsWith(QStringLiteral("1 / 4 份 · ")))
      << dlg().progressLabel()->text().toStdString();
  // One of four documents done gives a share of 0.25.
  EXPECT_NEAR(dlg().progressTrack()->share(), 0.25, 1e-9);
  click(dlg().stopButton());
  EXPECT_TRUE(ui.st->batch.cancelling);
  EXPECT_TRUE(dlg().cancellingLabel()->isVisible());
  EXPECT_EQ(dlg().stopButton()->text(), QStringLiteral("正在取消…"));
  QImage shot = ui.win->grab().toImage();
  EXPECT_TRUE(shot.save(QString::fromStdString(test::screenshotPath("batch-02-progress"))));
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(waitForPhase(BatchPhase::Done));
  const BatchResult& r = ui.st->batch.result;
  EXPECT_TRUE(r.cancelled);
  // The document in progress is finished, so at least one is written and fewer than four.
  EXPECT_GE(r.written, 1);
  EXPECT_LT(r.written, 4);
  EXPECT_EQ(dlg().titleLabel()->text(), QStringLiteral("批量生成已取消"));
  EXPECT_TRUE(dlg().resultLine()->text().contains(QStringLiteral("份未处理）")))
      << dlg().resultLine()->text().toStdString();
  // The folder holds exactly the written files, so no partial document is left behind.
  EXPECT_EQ(int(test::fileNames(out).size()), r.written) << "what is done stays, nothing more";
}

// The dialog offers every format of the command line's batch, one chosen at a time, and hands
// the chosen one to the run; without the office suite the formats that need it are refused
// with a message naming them. (The run is replaced here: the batches themselves are tested
// through LibreOffice.)
TEST_F(BatchUi, EveryFormatOfTheCommandLineReachesTheRun) {
  std::vector<BatchFormat> ran;
  // The replaced run only records the format it got and reports success, writing nothing.
  ui.st->services.runBatch = [&ran](const BatchTable&, const BatchOptions& options, const BatchHooks&,
                                    BatchResult&) {
    ran.push_back(options.format);
    return Error{};
  };
  struct Case {
    const char* caption;
    BatchFormat format;
    const char* withoutOffice;  // nullptr: needs no office suite
  };
  const Case cases[] = {
      {"Word（.docx）", BatchFormat::Docx, nullptr},
      {"PDF", BatchFormat::PDF, platform_text::kBatchPDFNeedsOffice},
      {"OFD", BatchFormat::OFD, platform_text::kBatchOFDNeedsOffice},
      {"Word 和 PDF", BatchFormat::Both, platform_text::kBatchPDFNeedsOffice},
      {"Word、PDF 和 OFD", BatchFormat::All, platform_text::kBatchPDFAndOFDNeedOffice},
  };
  // The table must have one entry per format the dialog offers.
  ASSERT_EQ(int(std::size(cases)), kBatchFormatCount);
  openWithRows();
  click(dlg().pickFolderButton());
  const QRect box = dlg().box()->rect();
  for (int i = 0; i < kBatchFormatCount; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.caption);
    ChoiceButton* b = dlg().formatButton(i);
    EXPECT_EQ(b->text(), QString::fromUtf8(c.caption));
    EXPECT_TRUE(b->isVisible());
    // The button's own rectangle, mapped into the box's coordinates, must lie inside the box.
    EXPECT_TRUE(box.contains(QRect(b->mapTo(dlg().box(), QPoint(0, 0)), b->size())))
        << "the button lies within the dialog";
    EXPECT_GE(b->width(), b->sizeHint().width()) << "the caption is not cut";

    ui.st->wordChecked = true;
    ui.st->wordAvailable = false;
    click(b);
    // Exactly one format button is chosen: the one just clicked.
    for (int j = 0; j < kBatchFormatCount; ++j) EXPECT_EQ(dlg().formatButton(j)->chosen(), j == i) << j;
    EXPECT_EQ(ui.st->batch.format, c.format);
    if (c.withoutOffice) {
      click(dlg().startButton());
      EXPECT_EQ(ui.st->batch.phase, BatchPhase::Choosing);
      EXPECT_EQ(dlg().startErrorLabel()->text().toStdString(), c.withoutOffice);
      ui.st->showWordHint = false;
    }
    if (c.format == BatchFormat::All) {
      QImage shot = ui.win->grab().toImage();
      EXPECT_TRUE(shot.save(QString::fromStdString(test::screenshotPath("batch-04-formats"))));
    }

    // With the office present, the same Start goes through to the run.
    ui.st->wordAvailable = true;
    click(dlg().startButton());
    ASSERT_TRUE(waitForPhase(BatchPhase::Done)) << dlg().startErrorLabel()->text().toStdString();
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran.back(), c.format);
    // Done, then reopening for the same template, must keep this format chosen.
    click(dlg().doneButton());
    click(ui.screen().templateCard()->batchButton());
    ASSERT_EQ(ui.st->batch.phase, BatchPhase::Choosing);
    EXPECT_TRUE(dlg().formatButton(i)->chosen()) << "the choice stays for the next batch";
  }
  EXPECT_EQ(int(ran.size()), kBatchFormatCount);
}

}  // namespace
}  // namespace kestrin
