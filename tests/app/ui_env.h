// ui_env.h — driving the real window in tests: a window over a fresh data folder, and clicks,
// wheel turns and typing delivered the way the platform delivers them.
#pragma once
#include <QCoreApplication>
#include <QPoint>
#include <QString>
#include <memory>

#include "app/state/model.h"
#include "app/ui/main_window.h"
#include "tests/app/app_env.h"

class QWidget;

namespace kestrin::test {

// UiWindow is the main window over a fresh data folder with the built-in templates, at the
// given size. No office check runs, so nothing is ever rendered.
struct UiWindow {
  DataFolder data;
  std::unique_ptr<AppState> st;
  std::unique_ptr<MainWindow> win;
  explicit UiWindow(int width = 1280, int height = 880);
  ~UiWindow();
  // frame handles pending events and lays out one frame.
  void frame();
  MainScreen& screen() const;
};

// clickAt presses and releases the left button at point p of widget w, through w's window, so
// that every layer that watches the window's clicks sees it. p defaults to w's centre.
void clickAt(QWidget* w, QPoint p = QPoint(-1, -1));

// pressAt sends only the press.
void pressAt(QWidget* w, QPoint p);

// typeText sends one key press per character to w.
void typeText(QWidget* w, const QString& text);

// screenshotPath is where a test's screenshot of this name goes (build/screenshots/NAME.png).
std::string screenshotPath(const std::string& name);

}  // namespace kestrin::test
