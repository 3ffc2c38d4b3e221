// The executable is the desktop program and, when it starts itself, one of its child roles:
// the resident office engine or the preview renderer (backend/office/child_roles.h).
#include <chrono>
#include <memory>

#include <QApplication>
#include <QIcon>

#include "app/platform/qt_chinese.h"
#include "app/state/background.h"
#include "app/state/model.h"
#include "app/ui/main_window.h"
#include "backend/base/allocator_linux.h"
#include "backend/base/embed_data.h"
#include "backend/base/fsutil.h"
#include "backend/base/log.h"
#include "backend/base/version.h"
#include "backend/office/child_roles.h"
#include "backend/office/wordcom.h"
#include "backend/service.h"

int main(int argc, char** argv) {
  if (int code = 0; kestrin::runChildRole(argc, argv, code)) return code;
  kestrin::logLine("[ui] 墨衡 " + kestrin::programVersionText() + " 启动");

  kestrin::cleanupOfficeOnSignals();
  kestrin::keepLargeAllocations();
  // What a killed earlier run left in the temporary folder holds the user's documents.
  kestrin::removeStaleTemps();
  // The desktop program takes no command-line options: Qt is given the program name alone, so
  // that options of its own ("-style", "-reverse", "-stylesheet", …) cannot change the window.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  // The installed menu entry and icon: the desktop matches the window to kestrin.desktop and
  // shows the theme's icon in the task bar (nothing is found when run from the build folder).
  QGuiApplication::setDesktopFileName(QStringLiteral("kestrin"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kestrin")));
  kestrin::installQtChineseForSystem();
  std::unique_ptr<kestrin::MainWindow> win(kestrin::createMainWindow());
  kestrin::ensureEmbeddedData();
  kestrin::Init();
  std::unique_ptr<kestrin::AppState> st = kestrin::NewAppState();
  win->attach(*st);
  st->checkWordAtStartAsync();
  st->checkFontAsync();
  app.exec();
  // The window goes first: its widgets refer to the state.
  win.reset();
  // An office run in flight gets a short grace period to finish; whatever the program started
  // and is still running after it is ended, so no LibreOffice outlives the window, and no
  // temporary folder of this run stays behind.
  kestrin::WaitForOfficeCalls(std::chrono::seconds(8));
  kestrin::CleanupOfficeProcesses();
  kestrin::removeTempsOfThisRun();
  st.reset();
  // Background tasks get a short while to end; any still running are abandoned before the
  // static objects they might use are destroyed.
  return kestrin::endDesktopProcess(std::chrono::seconds(2));
}
