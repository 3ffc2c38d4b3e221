// The executable has two roles: the desktop program, and, when started by it with
// "--as-preview-renderer DOCX DIR", the renderer that turns one document into page images.
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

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
  QApplication app(argc, argv);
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
  return 0;
}
