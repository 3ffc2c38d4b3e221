// Files dragged over the window and dropped on it, as Qt delivers the drag-and-drop events: what
// each kind of file becomes, the highlight, and a .docx added as a template.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include "app/ui/ui_batch.h"
#include "app/ui/ui_drop.h"
#include "app/ui/ui_main.h"
#include "app/ui/ui_preview.h"
#include "app/ui/widgets.h"
#include "backend/base/datadir.h"
#include "tests/app/ui_env.h"
#include "tests/support/batch_fixtures.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using test::waitUntil;

// Drag carries files over widget w of the window at its centre, with or without Shift.
struct Drag {
  QMimeData mime;
  QWidget* w;
  Qt::KeyboardModifiers mods;
  Drag(QWidget* target, const std::vector<std::string>& files, bool shift = false)
      : w(target), mods(shift ? Qt::ShiftModifier : Qt::NoModifier) {
    QList<QUrl> urls;
    for (const std::string& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f));
    mime.setUrls(urls);
    mime.setText(urls.isEmpty() ? QString() : urls[0].toString());
  }
  QPoint at() const { return w->rect().center(); }
  // enter sends the enter and one move, and reports whether the window took the drag.
  bool enter() {
    QDragEnterEvent e(at(), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, mods);
    QCoreApplication::sendEvent(w, &e);
    QDragMoveEvent m(at(), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, mods);
    QCoreApplication::sendEvent(w, &m);
    return e.isAccepted() && m.isAccepted();
  }
  void leave() {
    QDragLeaveEvent e;
    QCoreApplication::sendEvent(w, &e);
  }
  void drop() {
    enter();
    QDropEvent e(QPointF(at()), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, mods);
    QCoreApplication::sendEvent(w, &e);
  }
};

struct DropUi : ::testing::Test {
  test::UiWindow ui;
  MainScreen& screen() { return ui.screen(); }
  std::string file(const std::string& name, const std::string& content = "x") {
    const std::string path = ui.data.dir / name;
    test::writeText(path, content);
    return path;
  }
  DropHighlight& highlight() { return *ui.win->dropHighlight(); }
  TemplateOfferDialog& offer() { return *ui.win->templateOffer(); }
  QWidget* titleEditor() { return screen().editorFor("标题")->editorWidget(); }
};

TEST_F(DropUi, EachKindOfFileGoesWhereItBelongs) {
  ui.st->selectTemplate("02.函件");
  ui.frame();
  const std::string rows = file("名单.csv", test::letterRowsCSV());
  struct Case {
    const char* name;
    bool shift, listOpen;
    const char* hover;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"来文.txt", false, false, "松开鼠标，作为内容源文档",
       [&] {
         EXPECT_EQ(ui.st->sourcePath, ui.data.dir / "来文.txt");
         EXPECT_EQ(screen().sourceNameLabel()->fullText(), QStringLiteral("来文.txt"));
         EXPECT_EQ(ui.st->extractStatus, "已选择：来文.txt");
       }},
      {"来文.PDF", false, false, "松开鼠标，作为内容源文档",
       [&] { EXPECT_EQ(ui.st->sourceFileName, "来文.PDF"); }},
      {"来文.doc", false, false, "松开鼠标，作为内容源文档",
       [&] { EXPECT_EQ(ui.st->sourceFileName, "来文.doc"); }},
      {"来文.docx", false, false, "松开鼠标，作为内容源文档",
       [&] {
         EXPECT_EQ(ui.st->sourceFileName, "来文.docx");
         EXPECT_FALSE(ui.st->templateOffer.open);
       }},
      {"新模板.docx", true, false, "松开鼠标，添加为模板",
       [&] {
         EXPECT_TRUE(ui.st->templateOffer.open);
         EXPECT_EQ(ui.st->templateOffer.id, "新模板");
         EXPECT_TRUE(offer().isVisible());
         EXPECT_EQ(ui.st->sourceFileName, "来文.docx") << "the source stays";
       }},
      {"列表中.docx", false, true, "松开鼠标，添加为模板",
       [&] {
         EXPECT_EQ(ui.st->templateOffer.id, "列表中");
         EXPECT_FALSE(ui.st->tmplDropdownOpen) << "the list closes for the question";
       }},
      {"名单.csv", false, false, "松开鼠标，用此表格批量生成",
       [&] {
         EXPECT_EQ(ui.st->batch.phase, BatchPhase::Choosing);
         EXPECT_EQ(ui.st->batch.rowsPath, rows);
         ASSERT_TRUE(waitUntil([&] {
           ui.frame();
           return !ui.st->batch.reading;
         }));
         EXPECT_TRUE(ui.st->batch.table) << ui.st->batch.status;
         EXPECT_TRUE(ui.win->batchDialog()->isVisible());
       }},
      {"照片.png", false, false, "不支持此类文件",
       [&] {
         EXPECT_EQ(ui.st->extractStatus,
                   "不支持的文件：照片.png。可拖入文档（.txt / .docx / .doc / .pdf）、表格（.csv / "
                   ".xlsx / .xls / .ods），或按住 Shift 拖入 .docx 添加为模板");
         EXPECT_EQ(ui.st->extractKind, "err");
         EXPECT_EQ(ui.st->sourceFileName, "来文.docx");
       }},
  };
  for (const Case& c : cases) {
    const std::string path = ui.data.dir / c.name;
    if (!fs::exists(path)) file(c.name);
    ui.st->tmplDropdownOpen = c.listOpen;
    ui.frame();
    // Over an editor too: the window takes the file, the editor does not take its name.
    Drag d(titleEditor(), {path}, c.shift);
    ASSERT_TRUE(d.enter()) << c.name;
    ui.frame();
    EXPECT_TRUE(highlight().isVisible()) << c.name;
    EXPECT_EQ(highlight().text().toStdString(), c.hover) << c.name;
    d.drop();
    ui.frame();
    EXPECT_FALSE(highlight().isVisible()) << c.name;
    EXPECT_EQ(ui.st->editors["标题"].text, "") << c.name;
    c.check();
    // Each case starts from a window without dialogs.
    ui.st->cancelTemplateOffer();
    ui.st->closeBatch();
    ui.frame();
  }
}

TEST_F(DropUi, TheHighlightFollowsTheDragAndABusyWindowTakesNothing) {
  ui.st->selectTemplate("02.函件");
  ui.frame();
  const std::string txt = file("来文.txt");
  Drag d(screen().preview(), {txt});
  ASSERT_TRUE(d.enter());
  ui.frame();
  EXPECT_TRUE(highlight().isVisible());
  EXPECT_EQ(highlight().geometry(), screen().rect());
  d.leave();
  ui.frame();
  EXPECT_FALSE(highlight().isVisible());

  Drag two(screen().preview(), {txt, file("又一.txt")});
  ASSERT_TRUE(two.enter());
  ui.frame();
  EXPECT_EQ(highlight().text(), QStringLiteral("一次只能拖入一个文件"));
  two.drop();
  EXPECT_EQ(ui.st->extractStatus, "一次只能拖入一个文件");
  EXPECT_TRUE(ui.st->sourcePath.empty());

  ui.st->busy = true;
  Drag busy(screen().preview(), {txt});
  EXPECT_FALSE(busy.enter());
  ui.frame();
  EXPECT_FALSE(highlight().isVisible());
  busy.drop();
  EXPECT_TRUE(ui.st->sourcePath.empty());
  ui.st->busy = false;

  // Text dragged from another program is the editors' business, not the window's.
  QMimeData text;
  text.setText(QStringLiteral("一段文字"));
  QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(titleEditor(), &e);
  ui.frame();
  EXPECT_FALSE(highlight().isVisible());
}

TEST_F(DropUi, ASpreadsheetNeedsATemplate) {
  const std::string rows = file("名单.csv", test::letterRowsCSV());
  Drag(screen().preview(), {rows}).drop();
  ui.frame();
  EXPECT_EQ(ui.st->batch.phase, BatchPhase::Closed);
  QLabel* status = screen().templateCard()->statusLabel();
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(status->text(), QStringLiteral("请先选择模板，再拖入表格批量生成"));
  ui.st->selectTemplate("02.函件");
  ui.frame();
  EXPECT_FALSE(status->isVisible()) << "choosing a template answers it";
}

TEST_F(DropUi, ADocxBecomesATemplateAfterTheQuestion) {
  const std::string docx = ui.data.dir / "我的函.docx";
  test::writeZip(docx, test::minimalDocx(
                           "<w:p><w:r><w:t>{{标题}}</w:t></w:r></w:p>"
                           "<w:p><w:r><w:t>{{主送机关}}：{{正文}}</w:t></w:r></w:p>"));
  const std::string folder = fillTemplatesDir();
  const size_t before = ui.st->templates.size();

  Drag(screen().preview(), {docx}, true).drop();
  ui.frame();
  ASSERT_TRUE(offer().isVisible());
  EXPECT_EQ(offer().bodyLabel()->text(),
            QStringLiteral("将「我的函.docx」复制到模板文件夹，作为模板「我的函」使用。"));
  EXPECT_FALSE(offer().noticeLabel()->isVisible());
  EXPECT_EQ(offer().addButton()->text(), QStringLiteral("添加为模板"));
  EXPECT_FALSE(fs::exists(folder + "/我的函.docx")) << "nothing is copied before the answer";
  EXPECT_FALSE(Drag(screen().preview(), {docx}).enter()) << "the question is answered first";

  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(QApplication::focusWidget(), &esc);
  ui.frame();
  EXPECT_FALSE(offer().isVisible()) << "Esc cancels";
  EXPECT_FALSE(fs::exists(folder + "/我的函.docx"));

  Drag(screen().preview(), {docx}, true).drop();
  ui.frame();
  test::clickAt(offer().addButton());
  ASSERT_TRUE(waitUntil([&] {
    ui.frame();
    return ui.st->selected == "我的函";
  }));
  ui.frame();
  EXPECT_FALSE(offer().isVisible());
  EXPECT_EQ(test::readText(folder + "/我的函.docx"), test::readText(docx));
  EXPECT_EQ(ui.st->templates.size(), before + 1);
  EXPECT_EQ(ui.st->fields, (std::vector<std::string>{"标题", "主送机关", "正文"}));
  EXPECT_EQ(screen().templateCard()->options().size(), before + 2) << "the list shows it";
  EXPECT_EQ(screen().templateCard()->field()->text(), QStringLiteral("我的函"));
  EXPECT_EQ(screen().templateCard()->statusLabel()->text(), QStringLiteral("已添加模板：我的函"));

  // The same name again: the question says that it replaces, and the answer does.
  test::writeZip(docx, test::minimalDocx("<w:p><w:r><w:t>{{标题}}</w:t></w:r></w:p>"));
  Drag(screen().preview(), {docx}, true).drop();
  ui.frame();
  ASSERT_TRUE(offer().isVisible());
  EXPECT_TRUE(offer().noticeLabel()->isVisible());
  EXPECT_EQ(offer().noticeLabel()->text(),
            QStringLiteral("模板文件夹中已有同名模板「我的函」，继续将替换它。"));
  EXPECT_EQ(offer().addButton()->text(), QStringLiteral("替换并添加"));
  test::clickAt(offer().addButton());
  ASSERT_TRUE(waitUntil([&] {
    ui.frame();
    return !ui.st->templateOffer.open;
  }));
  EXPECT_EQ(test::readText(folder + "/我的函.docx"), test::readText(docx));
  EXPECT_EQ(ui.st->fields, (std::vector<std::string>{"标题"})) << "the fields are read anew";
  EXPECT_EQ(ui.st->templates.size(), before + 1);
}

TEST_F(DropUi, AFileThatIsNoTemplateIsRefusedInTheQuestion) {
  const std::string bad = file("坏的.docx", "not a zip");
  Drag(screen().preview(), {bad}, true).drop();
  ui.frame();
  test::clickAt(offer().addButton());
  ASSERT_TRUE(waitUntil([&] {
    ui.frame();
    return !ui.st->templateOffer.error.empty();
  }));
  ui.frame();
  EXPECT_TRUE(offer().isVisible());
  EXPECT_TRUE(offer().errorLabel()->isVisible());
  EXPECT_EQ(offer().errorLabel()->text().left(21), QStringLiteral("不是有效的 Word 文档 (.docx)"));
  EXPECT_FALSE(fs::exists(fillTemplatesDir() + "/坏的.docx"));

  // A built-in name is refused before any question.
  test::clickAt(offer().cancelButton());
  ui.frame();
  Drag(screen().preview(), {file("02.函件.docx")}, true).drop();
  ui.frame();
  EXPECT_FALSE(offer().isVisible());
  EXPECT_EQ(screen().templateCard()->statusLabel()->text(),
            QStringLiteral("无法添加为模板: 「02.函件」是内置模板的名称，请将文件改名后再添加"));
}

}  // namespace
}  // namespace kestrin
