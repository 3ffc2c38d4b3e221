// Starting and closing the desktop program: Qt never sees the command line, Qt's own texts
// are Chinese in the program's dialogs, and background tasks end, or are abandoned, in order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/platform/qt_chinese.h"
#include "app/platform/ui_dialog_linux.h"
#include "app/state/background.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;

// True when any character lies in U+4E00 to U+9FFF, the CJK Unified Ideographs block.
bool hasChinese(const QString& s) {
  for (QChar c : s)
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  return false;
}

TEST(QtChinese, WhichSystemsGetItThroughout) {
  struct Case {
    const char* locale;
    bool want;
  };
  const Case cases[] = {
      {"zh_CN", true}, {"zh_TW", true}, {"zh_HK", true},
      {"en_US", false}, {"C", false}, {"ja_JP", false},
  };
  // Chinese locales of any region qualify; other languages, including Japanese, do not.
  for (const auto& c : cases)
    EXPECT_EQ(systemWantsQtChinese(QLocale(QString::fromLatin1(c.locale))), c.want) << c.locale;
}

// In the C locale Qt's Chinese is not installed for the whole program, yet the translator must
// load so the file dialogs still show Chinese.
TEST(QtChinese, TheFileDialogsSpeakChineseOnAnySystem) {
  ASSERT_FALSE(systemWantsQtChinese(QLocale::system())) << "the tests run in the C locale";
  ASSERT_FALSE(installQtChineseForSystem());
  ASSERT_NE(qtChineseTranslator(), nullptr) << "qtbase_zh_CN.qm (qt6-translations-l10n)";
  struct Case {
    const char* name;
    std::function<void()> run;
    QDialogButtonBox::StandardButton accept;
  };
  const std::vector<FileFilter> filters{{"文档", "*.txt"}, {"所有文件", "*.*"}};
  std::string path;
  const Case cases[] = {
      {"open", [&] { OpenFileDialog("选择源文档", filters, path); }, QDialogButtonBox::Open},
      {"save", [&] { SaveFileDialog("保存套打结果", "docx", "a.docx", filters, path); },
       QDialogButtonBox::Save},
  };
  for (const auto& c : cases) {
    QString lookIn, accept, cancel;
    // The dialog call blocks, so a zero-delay timer runs inside its modal loop, reads the texts by
    // object name and rejects the dialog so the call returns.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      if (auto* l = dialog->findChild<QLabel*>("lookInLabel")) lookIn = l->text();
      if (auto* box = dialog->findChild<QDialogButtonBox*>("buttonBox")) {
        if (QPushButton* b = box->button(c.accept)) accept = b->text();
        if (QPushButton* b = box->button(QDialogButtonBox::Cancel)) cancel = b->text();
      }
      dialog->reject();
    });
    c.run();
    EXPECT_TRUE(hasChinese(lookIn)) << c.name << ": " << lookIn.toStdString();
    EXPECT_TRUE(hasChinese(accept)) << c.name << ": " << accept.toStdString();
    EXPECT_TRUE(hasChinese(cancel)) << c.name << ": " << cancel.toStdString();
  }
  // Outside the dialogs Qt follows the system language again.
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}

TEST(BackgroundTasks, ClosingWaitsForTheTasksThatEnd) {
  // Earlier tests' tasks must have ended so that the count of 1 is this test's task.
  ASSERT_TRUE(waitForBackgroundTasks(30s)) << "tasks of earlier tests";
  std::mutex mu;
  std::condition_variable cv;
  bool go = false;
  runInBackground([&] {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return go; });
  });
  EXPECT_EQ(backgroundTasksRunning(), 1);
  EXPECT_FALSE(waitForBackgroundTasks(50ms));
  std::thread release([&] {
    std::this_thread::sleep_for(100ms);
    std::lock_guard<std::mutex> lock(mu);
    go = true;
    cv.notify_all();
  });
  // The task ends about 100 ms later, well inside the 30 s limit, and the call then returns 0.
  EXPECT_EQ(endDesktopProcess(30s), 0) << "returns once the task has ended";
  EXPECT_EQ(backgroundTasksRunning(), 0);
  release.join();
}

TEST(BackgroundTasksDeathTest, TasksStillRunningAtCloseAreAbandoned) {
  // The threadsafe style runs the death test in a freshly started process, which a process already
  // running threads needs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        runInBackground([] {
          for (;;) std::this_thread::sleep_for(1s);
        });
        endDesktopProcess(100ms);
        std::abort();  // never reached: the process has ended
      },
      ::testing::ExitedWithCode(0), "1 个后台任务未结束");
}

// The program's log until marker appears in it, the program exits, or the limit passes.
struct Started {
  bool sawMarker = false;
  bool exited = false;
  std::string log;
};

// Starts the UI program in its own process group with output piped back, then stops the whole
// group with SIGTERM, or SIGKILL after 30 s.
Started startDesktop(const std::vector<std::string>& args, const std::string& appdata,
                     const std::string& marker) {
  Started out;
  const std::string program = test::uiPath();
  int fds[2];
  if (::pipe(fds) != 0) return out;
  const pid_t pid = ::fork();
  // The child's new process group lets kill(-pid) reach anything the program starts as well.
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(fds[1], 2);
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::setenv("APPDATA", appdata.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  char buf[4096];
  // Polling in 200 ms steps keeps the 120 s deadline checked even while the program is silent.
  while (std::chrono::steady_clock::now() < deadline && !out.sawMarker) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) > 0) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;  // the program ended
      out.log.append(buf, static_cast<size_t>(n));
      // The whole log is searched each time, since the marker may be split across two reads.
      out.sawMarker = out.log.find(marker) != std::string::npos;
    }
  }
  ::kill(-pid, SIGTERM);
  int status = 0;
  // 300 waits of 100 ms give the program 30 s to end on SIGTERM.
  for (int i = 0; i < 300 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(100ms);
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::close(fds[0]);
  return out;
}

TEST(DesktopStart, QtIsNotGivenTheCommandLine) {
  test::TempDir appdata;
  // Were Qt to read these, it would stop at once: there is no such platform plugin.
  const Started s = startDesktop({"-platform", "nosuchplatform", "-reverse"}, appdata.path,
                                 "[llm] 已加载配置");
  // Reaching the marker shows the program got past start-up, which it would not have if Qt had
  // taken -platform.
  EXPECT_TRUE(s.sawMarker) << s.log;
  EXPECT_EQ(s.log.find("nosuchplatform"), std::string::npos) << s.log;
  // The log names the version first, so that a log sent in says which program wrote it.
  const std::string first = s.log.substr(0, s.log.find('\n'));
  EXPECT_NE(first.find(" [ui] 墨衡 0.3.0"), std::string::npos) << s.log;
}

}  // namespace
}  // namespace kestrin
