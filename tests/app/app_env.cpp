#include "tests/app/app_env.h"

#include <gtest/gtest.h>

#include <thread>

#include <QApplication>
#include <QBuffer>

#include "app/actions/page_images.h"
#include "app/state/model.h"
#include "backend/base/embed_data.h"
#include "backend/service.h"

namespace kestrin::test {

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    setUIThreadChecks(true);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication* app_ = nullptr;
};

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

void processEventsFor(std::chrono::milliseconds d) {
  auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

DataFolder::DataFolder() {
  ensureEmbeddedData();
  Init();
}

std::string pngBytes(const QImage& img) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes.toStdString();
}

void sendPages(const std::vector<std::string>& blocks,
               const std::function<void(int, int, QImage)>& onPage) {
  std::vector<QImage> pages = decodePages(blocks);
  for (size_t i = 0; i < pages.size(); ++i) onPage(int(i), int(pages.size()), pages[i]);
}

}  // namespace kestrin::test
