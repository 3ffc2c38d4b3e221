// The executable has two roles: the desktop program, and, when started by it with
// "--as-preview-renderer DOCX DIR", the renderer that turns one document into page images.
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "app/platform/qt_chinese.h"
#include "app/state/background.h"
#include "app/state/model.h"
#include "app/ui/main_window.h"
#include "backend/base/embed_data.h"
#include "backend/office/renderer_mode.h"
#include "backend/office/wordcom.h"
#include "backend/service.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--as-preview-renderer") == 0) {
    std::vector<std::string> args(argv + 2, argv + argc);
    return kestrin::runAsPreviewRenderer(args);
  }

  kestrin::cleanupOfficeOnSignals();
  // The desktop program takes no command-line options: Qt is given the program name alone, so
  // that options of its own ("-style", "-reverse", "-stylesheet", …) cannot change the window.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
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
  // and is still running after it is ended, so no LibreOffice outlives the window.
  kestrin::WaitForOfficeCalls(std::chrono::seconds(8));
  kestrin::CleanupOfficeProcesses();
  st.reset();
  // Background tasks get a short while to end; any still running are abandoned before the
  // static objects they might use are destroyed.
  return kestrin::endDesktopProcess(std::chrono::seconds(2));
}
