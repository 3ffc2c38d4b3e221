// main_window.h — the program's one top-level window.
#pragma once
#include <QMainWindow>

namespace kestrin {

// createMainWindow makes the window titled "墨衡" at 1280 × 880, maximised when the screen
// is smaller, and shows it.
QMainWindow* createMainWindow();

}  // namespace kestrin
