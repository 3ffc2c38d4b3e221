// The executable has two roles: the desktop program, and, when started by it with
// "--as-preview-renderer DOCX DIR", the renderer that turns one document into page images.
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>

#include "app/main_window.h"
#include "app/renderer_mode.h"
#include "backend/embed_data.h"
#include "backend/service.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--as-preview-renderer") == 0) {
    std::vector<std::string> args(argv + 2, argv + argc);
    return kestrin::runAsPreviewRenderer(args);
  }

  QApplication app(argc, argv);
  QMainWindow* win = kestrin::createMainWindow();
  kestrin::ensureEmbeddedData();
  kestrin::Init();
  int code = app.exec();
  delete win;
  (void)code;
  return 0;
}
