// app_env.h — what the desktop-program tests share: one QApplication for the whole binary
// (offscreen), the interface-thread checks switched on, and waiting while events run.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QImage>

#include "tests/support/testutil.h"

namespace kestrin::test {

// processEventsFor handles the application's events for the given time.
void processEventsFor(std::chrono::milliseconds d);

// waitUntil handles events until pred holds or timeout passes, and returns pred's last value.
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// DataFolder points APPDATA at a fresh folder, copies the built-in files into it and loads the
// catalogue and the system configuration, as the program's start does.
struct DataFolder {
  TempDir dir;
  ScopedEnv appdata{"APPDATA", dir.path};
  DataFolder();
};

// pngBytes returns img encoded as PNG.
std::string pngBytes(const QImage& img);

// sendPages hands the PNG blocks that decode, as images, to a preview service's page sink in
// page order, as a render does; blocks that do not decode are left out.
void sendPages(const std::vector<std::string>& blocks,
               const std::function<void(int, int, QImage)>& onPage);

}  // namespace kestrin::test
