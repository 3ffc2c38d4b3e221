// The resident office engine with the real LibreOffice: one engine serves the preview and the
// PDF; a killed engine is replaced; a request past its limit costs the engine, not the next
// request; where the engine cannot start, the command line serves; and a killed program takes
// its engine along.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "backend/office/office_engine_linux.h"
#include "backend/office/preview_image.h"
#include "backend/office/wordcom.h"
#include "backend/service.h"
#include "tests/support/fill_fixtures.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

FieldValues letter() {
  return test::valuesFor("02.函件", {{"机构名称", "某市应急管理局"},
                                     {"标题", "关于开展安全生产检查的函"},
                                     {"正文", "为切实做好安全生产工作，现商请贵局派员参加。"}});
}

// previewImages runs the window's preview and keeps the pages in page order.
Error previewImages(FieldValues values, std::vector<RGBAImage>& pages) {
  std::mutex mu;
  pages.clear();
  return PreviewPageImages("02.函件", values, [&](int index, int count, RGBAImage&& page) {
    std::lock_guard<std::mutex> lock(mu);
    pages.resize(size_t(count));
    pages[size_t(index)] = std::move(page);
    return Error();
  });
}

// waitGone waits until the process has ended and let go of its files: a killed process is a
// zombie as soon as its first thread is gone, while its other threads may still be ending.
bool waitGone(pid_t pid, std::chrono::milliseconds timeout) {
  auto gone = [pid] {
    std::error_code ec;
    std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", ec);
    return !test::isRunning(pid) && (ec || fds == std::filesystem::directory_iterator());
  };
  auto end = Clock::now() + timeout;
  while (!gone() && Clock::now() < end) std::this_thread::sleep_for(10ms);
  return gone();
}

TEST(OfficeEngine, OneResidentEngineServesThePreviewAndThePDF) {
  test::BuiltinData data;
  std::vector<RGBAImage> pages;
  Error err = previewImages(letter(), pages);
  ASSERT_FALSE(err) << err.message();
  const pid_t engine = officeEnginePid(defaultOfficeEngine());
  ASSERT_GT(engine, 0);
  ASSERT_GE(pages.size(), 1u);
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].width, 1654) << "page " << i + 1;
    EXPECT_EQ(pages[i].height, 2339) << "page " << i + 1;
  }
  EXPECT_FALSE(isImageAllWhite(pages[0]));

  FieldValues values = letter();
  std::string pdf;
  err = ExportPDF("02.函件", values, pdf);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_EQ(officeEnginePid(defaultOfficeEngine()), engine) << "a second engine was started";
  EXPECT_EQ(data.tempEntries(), std::vector<std::string>{}) << "the document went to disk";
}

TEST(OfficeEngine, AKilledEngineIsReplacedForTheNextPreview) {
  test::BuiltinData data;
  std::vector<RGBAImage> pages;
  ASSERT_FALSE(previewImages(letter(), pages));
  const pid_t first = officeEnginePid(defaultOfficeEngine());
  ASSERT_GT(first, 0);
  ASSERT_EQ(kill(first, SIGKILL), 0);
  ASSERT_TRUE(waitGone(first, 5s));

  Error err = previewImages(letter(), pages);
  ASSERT_FALSE(err) << err.message();
  ASSERT_GE(pages.size(), 1u);
  EXPECT_FALSE(isImageAllWhite(pages[0]));
  const pid_t second = officeEnginePid(defaultOfficeEngine());
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
}

TEST(OfficeEngine, ARequestPastItsLimitCostsTheEngineNotTheNextRequest) {
  // An engine of its own, beside the program's: several may run at once.
  std::shared_ptr<OfficeEngine> engine = newOfficeEngine();
  ASSERT_TRUE(officeEngineReady(*engine));
  const pid_t hung = officeEnginePid(*engine);
  ASSERT_GT(hung, 0);

  auto start = Clock::now();
  EngineOutcome r = engineSleepForTesting(*engine, 60s, 300ms);
  EXPECT_LT(Clock::now() - start, 20s);
  EXPECT_EQ(r.failed, EngineFailure::TimedOut);
  EXPECT_TRUE(waitGone(hung, 5s)) << "the engine that ran out of time still runs";
  EXPECT_EQ(test::runningInGroup(hung), std::vector<pid_t>{});

  r = engineSleepForTesting(*engine, 0ms, 120s);
  EXPECT_EQ(r.failed, EngineFailure::None) << r.cause.message();
  EXPECT_NE(officeEnginePid(*engine), hung);
}

TEST(OfficeEngine, WhereTheEngineCannotStartTheCommandLineServes) {
  test::TempDir noOffice;  // LibreOffice is not where the engine looks
  test::BuiltinData data;
  setOfficeProgramDirForTesting(noOffice.path);
  FieldValues values = letter();
  std::string pdf;
  Error err = ExportPDF("02.函件", values, pdf);
  setOfficeProgramDirForTesting("");

  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  bool logged = false;
  for (const std::string& line : data.quiet.lines())
    logged = logged || (line.find("[office] 排版引擎无法启动: 未找到 LibreOfficeKit 程序库") == 0 &&
                        line.find("改用命令行转换") != std::string::npos);
  EXPECT_TRUE(logged) << "the reason for the fallback was not logged";
  EXPECT_EQ(data.tempEntries(), std::vector<std::string>{});
}

// A program killed while its engine is busy: the engine goes with it instead of working on
// for minutes. The program here is a child of the test with an engine of its own.
TEST(OfficeEngine, AKilledProgramTakesItsBusyEngineAlong) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t program = fork();
  if (program == 0) {
    close(report[0]);
    std::shared_ptr<OfficeEngine> engine = newOfficeEngine();
    if (!officeEngineReady(*engine)) _exit(2);
    pid_t pid = officeEnginePid(*engine);
    (void)!write(report[1], &pid, sizeof pid);
    engineSleepForTesting(*engine, 300s, 300s);
    _exit(0);
  }
  close(report[1]);
  pid_t engine = 0;
  ASSERT_EQ(read(report[0], &engine, sizeof engine), ssize_t(sizeof engine)) << "no engine";
  close(report[0]);
  std::this_thread::sleep_for(500ms);  // the engine is at work on the request by now
  ASSERT_TRUE(test::isRunning(engine));
  ASSERT_EQ(kill(program, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  EXPECT_TRUE(waitGone(engine, 5s)) << "the engine outlived its program";
  EXPECT_EQ(test::runningInGroup(engine), std::vector<pid_t>{});
}

}  // namespace
}  // namespace kestrin
