/*
 * Builds a real main window over a fresh state and drives it with synthetic input. UiWindow makes
 * the state, attaches the window, shows and activates it and lays out a first frame; its
 * destructor drops the window before the state. frame handles pending events on both sides of one
 * frame. Mouse events go to the top-level window's native handle, at coordinates mapped from the
 * target widget.
 */
#include "tests/app/ui_env.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "app/ui/ui_main.h"
#include "backend/base/fsutil.h"

namespace kestrin::test {

UiWindow::UiWindow(int width, int height) {
  st = NewAppState();
  win = std::make_unique<MainWindow>();
  win->attach(*st);
  win->resize(width, height);
  // Showing and activating the window lets it take focus, so key events and focus checks behave as
  // on screen.
  win->show();
  win->activateWindow();
  frame();
}

UiWindow::~UiWindow() {
  // The widgets refer to the state; they go first.
  win.reset();
  st.reset();
}

void UiWindow::frame() {
  // Events are handled before the frame so pending input reaches the state, and after it so the
  // widget changes made by the frame are processed.
  QCoreApplication::processEvents();
  win->runFrame();
  QCoreApplication::processEvents();
}

MainScreen& UiWindow::screen() const { return *win->screen(); }

namespace {

void sendMouse(QWidget* w, QPoint p, QEvent::Type type) {
  // (-1,-1) is the sentinel meaning the widget's centre.
  if (p == QPoint(-1, -1)) p = w->rect().center();
  QWidget* top = w->window();
  QWindow* handle = top->windowHandle();
  const QPointF local = w->mapTo(top, p);
  const QPointF global = w->mapToGlobal(p);
  // Only the press reports the left button as held; on release no button is down.
  const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
  QMouseEvent ev(type, local, local, global, Qt::LeftButton, held, Qt::NoModifier);
  QCoreApplication::sendEvent(handle, &ev);
}

}  // namespace

void pressAt(QWidget* w, QPoint p) { sendMouse(w, p, QEvent::MouseButtonPress); }

void clickAt(QWidget* w, QPoint p) {
  sendMouse(w, p, QEvent::MouseButtonPress);
  sendMouse(w, p, QEvent::MouseButtonRelease);
}

void typeText(QWidget* w, const QString& text) {
  for (QChar c : text) {
    // Key code 0 with the character as text makes the widget insert the text; a character outside
    // the BMP would go as two separate surrogate events.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(w, &release);
  }
}

std::string screenshotPath(const std::string& name) {
  // The folder comes from a build-time macro and is created before the path is handed out.
  const std::string dir = KESTRIN_SCREENSHOT_DIR;
  makeDirs(dir);
  return joinPath(dir, name + ".png");
}

}  // namespace kestrin::test
