#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "app/platform/window_fit_linux.h"
#include "app/ui/main_window.h"

namespace kestrin {
namespace {

TEST(MainWindow, TitleAndDefaultSize) {
  // The QApplication is the one that the test binary's environment (app_env.cpp) made.
  std::unique_ptr<QMainWindow> win(createMainWindow());
  EXPECT_EQ(win->windowTitle(), QStringLiteral("墨衡"));
  // The offscreen platform's screen is 800 × 600, too small for the default size.
  EXPECT_FALSE(screenFitsDefaultWindow());
  EXPECT_TRUE(win->isMaximized());
  win->showNormal();
  EXPECT_EQ(win->size(), QSize(1280, 880));
}

}  // namespace
}  // namespace kestrin
