#include "app/platform/window_fit_linux.h"

#include <QGuiApplication>
#include <QScreen>

namespace kestrin {

bool screenSizeFits(int w, int h) {
  if (w == 0 || h == 0) return true;
  return w >= kDefaultWindowWidth && h >= kDefaultWindowHeight;
}

bool screenFitsDefaultWindow() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return true;
  QSize size = screen->availableGeometry().size();
  return screenSizeFits(size.width(), size.height());
}

}  // namespace kestrin
