// The desktop services: file dialogs, opening links and the font check.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include "app/platform/browser.h"
#include "app/platform/fontcheck_linux.h"
#include "app/platform/ui_dialog_linux.h"
#include "app/state/model.h"
#include "tests/app/app_env.h"
#include "tests/support/testutil.h"

namespace kestrin {

// LinkCatcher stands in for the browser: Qt hands it the links of the schemes it registers.
class LinkCatcher : public QObject {
  Q_OBJECT
 public:
  QStringList links;
 public slots:
  void open(const QUrl& url) { links << url.toString(); }
};

namespace {

using namespace std::chrono_literals;
using test::waitUntil;

const std::vector<FileFilter> kWordFilters = {{"Word 文档", "*.docx"}, {"所有文件", "*.*"}};

TEST(MakeFilter, QtNameFilters) {
  EXPECT_EQ(makeFilter({{"文档", "*.txt;*.docx;*.doc;*.pdf"}, {"所有文件", "*.*"}}),
            "文档 (*.txt *.docx *.doc *.pdf);;所有文件 (*)");
  EXPECT_EQ(makeFilter(kWordFilters), "Word 文档 (*.docx);;所有文件 (*)");
  EXPECT_EQ(makeFilter({}), "");
}

TEST(FileDialogs, OpenDialogHasTitleAndFilters) {
  auto dialog = makeOpenDialog("选择源文档", {{"文档", "*.txt;*.docx;*.doc;*.pdf"}, {"所有文件", "*.*"}});
  EXPECT_EQ(dialog->windowTitle().toStdString(), "选择源文档");
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(dialog->nameFilters().size(), 2);
  EXPECT_EQ(dialog->parentWidget(), nullptr);
}

// answerSaveDialog, once the Save dialog is up, moves it to dir, types name and accepts.
// When overwrite is set, it answers the overwrite question with that button and records
// whether the question came.
void answerSaveDialog(const std::string& dir, const std::string& name,
                      QMessageBox::StandardButton overwrite = QMessageBox::NoButton,
                      bool* asked = nullptr) {
  QTimer::singleShot(0, [=] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(QString::fromStdString(dir));
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromStdString(name));
    if (overwrite != QMessageBox::NoButton) {
      QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (asked) *asked = box != nullptr;
        if (box) box->button(overwrite)->click();
        // Declining leaves the Save dialog open; the user then cancels it.
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) d->reject();
      });
    }
    QMetaObject::invokeMethod(dialog, "accept");
  });
}

TEST(FileDialogs, SaveAppendsTheDefaultExtension) {
  test::TempDir dir;
  answerSaveDialog(dir.path, "结果");
  std::string path;
  Error err = SaveFileDialog("保存套打结果", "docx", "默认.docx", kWordFilters, path);
  EXPECT_FALSE(err);
  EXPECT_EQ(path, dir / "结果.docx");
}

TEST(FileDialogs, SaveAsksBeforeOverwriting) {
  test::TempDir dir;
  test::writeText(dir / "旧.pdf", "old");
  bool asked = false;
  answerSaveDialog(dir.path, "旧.pdf", QMessageBox::No, &asked);
  std::string path = "unchanged";
  Error err = SaveFileDialog("保存套打结果为 PDF", "pdf", "", {{"PDF 文档", "*.pdf"}}, path);
  EXPECT_TRUE(asked);
  EXPECT_FALSE(err);
  EXPECT_EQ(path, "") << "declining the overwrite and cancelling chooses nothing";

  answerSaveDialog(dir.path, "旧.pdf", QMessageBox::Yes, &asked);
  err = SaveFileDialog("保存套打结果为 PDF", "pdf", "", {{"PDF 文档", "*.pdf"}}, path);
  EXPECT_EQ(path, dir / "旧.pdf");
  EXPECT_EQ(test::readText(dir / "旧.pdf"), "old") << "the dialog itself writes nothing";
}

TEST(FileDialogs, CancelGivesAnEmptyPathAndNoError) {
  QTimer::singleShot(0, [] {
    if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) d->reject();
  });
  std::string path = "x";
  Error err = OpenFileDialog("选择源文档", {{"所有文件", "*.*"}}, path);
  EXPECT_FALSE(err);
  EXPECT_EQ(path, "");
}

TEST(OpenBrowserURL, OnlyWebLinksReachTheBrowser) {
  LinkCatcher catcher;
  for (const char* scheme : {"http", "https", "file", "javascript", "mailto"})
    QDesktopServices::setUrlHandler(scheme, &catcher, "open");
  test::LogCapture log;

  openBrowserURL("https://example.com/p?a=1&b=2");
  openBrowserURL("HTTP://example.org/");
  openBrowserURL("   ");
  openBrowserURL("");
  openBrowserURL("file:///etc/passwd");
  openBrowserURL("javascript:alert(1)");
  openBrowserURL("mailto:a@example.com");
  openBrowserURL("https://");

  for (const char* scheme : {"http", "https", "file", "javascript", "mailto"})
    QDesktopServices::unsetUrlHandler(scheme);
  ASSERT_EQ(catcher.links.size(), 2);
  EXPECT_EQ(catcher.links[0].toStdString(), "https://example.com/p?a=1&b=2");
  EXPECT_EQ(catcher.links[1].toStdString(), "http://example.org/");
  int refused = 0;
  for (const auto& line : log.lines())
    if (line.rfind("[ui] 已忽略非 http/https 链接", 0) == 0) ++refused;
  EXPECT_EQ(refused, 4);
}

TEST(IsFontInstalled, AsksFontconfigForTheFamily) {
  EXPECT_TRUE(isFontInstalled("Noto Serif CJK SC"));  // installed with fonts-noto-cjk
  EXPECT_FALSE(isFontInstalled("方正小标宋简体 不存在的字体"));
  EXPECT_FALSE(isFontInstalled(""));
  EXPECT_FALSE(isFontInstalled(std::string("Noto Serif CJK SC\xff")));
  // 32 UTF-16 units or more are refused without asking, whatever is installed.
  EXPECT_FALSE(isFontInstalled("Noto Serif CJK SC               "));
  EXPECT_FALSE(isFontInstalled(std::string(32, 'A')));
}

TEST(CheckFontAsync, NamesEveryFaceOfTheTemplateWithItsStandIn) {
  test::DataFolder data;
  using Subs = std::vector<FaceSubstitute>;
  const std::vector<std::string> noto = {"Noto Serif CJK SC", "Noto Sans CJK SC"};
  struct Case {
    const char* name;
    const char* templateID;
    std::vector<std::string> installed;
    Subs want;
  };
  const Case cases[] = {
      {"no template, title font installed", "", {"方正小标宋简体"}, {}},
      {"no template, stand-in only", "", noto, {{"方正小标宋简体", "Noto Serif CJK SC 粗体", true}}},
      {"no template, nothing", "", {}, {{"方正小标宋简体", "Noto Serif CJK SC 粗体", false}}},
      // The title face first, then the body, the page numbers and the two heading faces.
      {"built-in template, Noto only", "01.报告请示", noto,
       {{"方正小标宋简体", "Noto Serif CJK SC 粗体", true},
        {"仿宋", "Noto Serif CJK SC", true},
        {"宋体", "Noto Serif CJK SC", true},
        {"黑体", "Noto Sans CJK SC", true},
        {"楷体", "AR PL UKai CN", false}}},
      {"built-in template, the office faces installed", "01.报告请示",
       {"方正小标宋简体", "仿宋", "宋体", "黑体", "AR PL UKai CN"},
       {{"楷体", "AR PL UKai CN", true}}},
  };
  for (const auto& c : cases) {
    auto st = NewAppState();
    st->selected = c.templateID;
    st->fontSubstitutes = {{"旧的", "旧的", true}};
    st->services.isFontInstalled = [&c](const std::string& face) {
      return std::find(c.installed.begin(), c.installed.end(), face) != c.installed.end();
    };
    st->checkFontAsync();
    ASSERT_TRUE(waitUntil([&] {
      return st->fontSubstitutes.size() != 1 || st->fontSubstitutes[0].face != "旧的";
    })) << c.name;
    ASSERT_EQ(st->fontSubstitutes.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(st->fontSubstitutes[i].face, c.want[i].face) << c.name << " #" << i;
      EXPECT_EQ(st->fontSubstitutes[i].standIn, c.want[i].standIn) << c.name << " #" << i;
      EXPECT_EQ(st->fontSubstitutes[i].standInInstalled, c.want[i].standInInstalled)
          << c.name << " #" << i;
    }
  }
}

}  // namespace
}  // namespace kestrin

#include "desktop_test.moc"
