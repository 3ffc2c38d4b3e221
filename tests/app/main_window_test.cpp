#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "app/main_window.h"
#include "app/window_fit_linux.h"

namespace kestrin {
namespace {

TEST(MainWindow, TitleAndDefaultSize) {
  int argc = 1;
  char name[] = "app_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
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
