// A user's road through the window: choose a template, type, see the preview follow, export.
// The office suite is stood in for by services that answer at once.
#include <gtest/gtest.h>

#include <mutex>

#include <QLabel>
#include <QLineEdit>

#include "app/ui/ui_main.h"
#include "app/ui/ui_preview.h"
#include "app/ui/widgets.h"
#include "backend/base/fsutil.h"
#include "tests/app/ui_env.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;

// The services answer inside the call: previewPages records the title it was given and hands back
// the same white page twice, and fillAndExport below writes the title as the file's contents, so
// each step can be checked from its result.
TEST(UiFlow, TypingPreviewsAndExportsThroughTheWindow) {
  test::UiWindow ui;
  test::TempDir out;
  AppState& st = *ui.st;
  st.wordChecked = true;
  st.wordAvailable = true;
  st.timing.previewDelay = 300ms;
  st.timing.busyMinimum = 50ms;
  st.services.isFontInstalled = [](const std::string&) { return true; };

  // mu guards renders and renderedTitle, which the preview callback writes and the test reads
  // after waiting; both sides take the lock.
  std::mutex mu;
  int renders = 0;
  std::string renderedTitle;
  QImage pageImage(400, 566, QImage::Format_RGBA8888_Premultiplied);
  pageImage.fill(Qt::white);
  const std::string png = test::pngBytes(pageImage);
  st.services.previewPages = [&](const std::string&, FieldValues& fields, bool,
                                 const PreviewPageSink& onPage, LayoutFindings&) {
    {
      std::lock_guard<std::mutex> lock(mu);
      ++renders;
      renderedTitle = fields["标题"];
    }
    test::sendPages({png, png}, onPage);
    return Error();
  };

  test::clickAt(ui.screen().templateCard()->field());
  ui.frame();
  // Option 0 is the empty choice, so option 1 is the first template, which the test needs to have
  // a 标题 field.
  test::clickAt(ui.screen().templateCard()->options().at(1));
  ui.frame();
  EditorField* title = ui.screen().editorFor("标题");
  ASSERT_NE(title, nullptr);
  title->lineEdit()->setFocus();
  test::typeText(title->lineEdit(), QStringLiteral("关于预算的请示"));

  // The test polls until both pages reach the state, then runs a frame so the panel takes them up.
  ASSERT_TRUE(test::waitUntil([&] { return st.previewPages.size() == 2; }));
  ui.frame();
  {
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(renderedTitle, "关于预算的请示");
    // The text goes in one character at a time, so more than one render may have run; only the
    // last title is checked.
    EXPECT_GE(renders, 1);
  }
  PreviewPanel* panel = ui.screen().preview();
  EXPECT_EQ(panel->pageCountLabel()->text(), QStringLiteral("共 2 页"));
  EXPECT_FALSE(panel->body()->pageRect(1).isEmpty());

  // Export: the proposed name comes from the title; the file lands where the dialog said.
  std::string proposed;
  const std::string target = out / "result.docx";
  st.dialogs.save = [&](const std::string&, const std::string&, const std::string& name,
                        const std::vector<FileFilter>&, std::string& path) {
    proposed = name;
    path = target;
    return Error();
  };
  st.services.fillAndExport = [](const std::string&, FieldValues& fields,
                                 const std::string& path, bool) {
    return writeFile(path, fields["标题"], 0644);
  };
  test::clickAt(panel->exportWordButton());
  ui.frame();
  // The proposed name is the title with .docx appended.
  EXPECT_EQ(proposed, "关于预算的请示.docx");
  // The export is done only when busy has dropped and the file exists, so both are polled
  // together.
  ASSERT_TRUE(test::waitUntil([&] { return !st.busy && pathExists(target); }));
  EXPECT_EQ(test::readText(target), "关于预算的请示");
}

}  // namespace
}  // namespace kestrin
