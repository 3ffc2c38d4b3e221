/*
 * Builds the titled top-level window at its default size, showing it plainly when the screen fits
 * and maximised otherwise.
 */
#include "app/main_window.h"

#include "app/window_fit_linux.h"

namespace kestrin {

QMainWindow* createMainWindow() {
  auto* win = new QMainWindow();
  win->setWindowTitle(QStringLiteral("墨衡"));
  win->resize(kDefaultWindowWidth, kDefaultWindowHeight);
  if (screenFitsDefaultWindow()) win->show();
  else win->showMaximized();
  return win;
}

}  // namespace kestrin
