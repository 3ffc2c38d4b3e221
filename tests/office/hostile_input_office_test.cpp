// Hostile and unlucky input with the real LibreOffice: a link in the engine's cache folder, a
// spreadsheet that would take all memory, a program killed during a conversion, a linked image
// that would be fetched from the network.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "backend/office/office_engine_linux.h"
#include "backend/office/sheet_csv.h"
#include "backend/office/wordcom.h"
#include "tests/support/batch_fixtures.h"
#include "tests/support/raw_server.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool waitGone(pid_t pid, std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(50ms))
    if (!test::isRunning(pid)) return true;
  return false;
}

// repeatedCells is an .ods of a few hundred bytes whose one cell, repeated over every row and
// column of a sheet, makes Calc fill gigabytes.
void writeRepeatedCells(const std::string& path) {
  test::writeZip(
      path,
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", true},
       {"META-INF/manifest.xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2"><manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/><manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>)"},
       {"content.xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"><office:body><office:spreadsheet><table:table table:name="S"><table:table-column table:number-columns-repeated="16384"/><table:table-row table:number-rows-repeated="1048576"><table:table-cell table:number-columns-repeated="16384" office:value-type="string"><text:p>标题</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet></office:body></office:document-content>)"}});
}

// An engine whose cache folder holds a link where a slot should be: the engine passes it over
// with a log line and leaves the link's target as it was; once the engine is killed at a
// request's limit, the document in its work folder goes with it.
TEST(HostileOffice, ALinkInTheCacheIsPassedOverAndAKilledEnginesDocumentGoes) {
  test::LogCapture log;
  test::TempDir cache;
  test::ScopedEnv env{"XDG_CACHE_HOME", cache.path};
  test::TempDir outside;
  test::writeText(outside / "work/keep.txt", "kept");
  ::chmod(outside.path.c_str(), 0755);
  const std::string root = cache / "kestrin/office";
  fs::create_directories(root);
  fs::create_directory_symlink(outside.path, root + "/slot-0");

  std::shared_ptr<OfficeEngine> engine = newOfficeEngine();
  ASSERT_TRUE(officeEngineReady(*engine));
  EXPECT_EQ(test::readText(outside / "work/keep.txt"), "kept");
  EXPECT_EQ(test::fileMode(outside.path), 0755u);
  EXPECT_FALSE(fs::exists(outside / "profile"));
  EXPECT_FALSE(fs::exists(outside / "engine.log"));
  bool logged = false;
  for (const std::string& line : log.lines())
    logged = logged || line.rfind("[office] 跳过排版引擎的配置文件夹 slot-0: ", 0) == 0;
  EXPECT_TRUE(logged) << "the slot passed over was not logged";

  const std::string document = root + "/slot-1/work/in.docx";
  ASSERT_TRUE(fs::is_directory(root + "/slot-1/work"));
  test::writeText(document, "a user's document");
  const pid_t pid = officeEnginePid(*engine);
  EngineOutcome r = engineSleepForTesting(*engine, 60s, 300ms);
  EXPECT_EQ(r.failed, EngineFailure::TimedOut);
  EXPECT_TRUE(waitGone(pid, 5s));
  EXPECT_FALSE(fs::exists(document)) << "the killed engine's document stayed in the cache";
  engine.reset();
  EXPECT_TRUE(fs::is_symlink(root + "/slot-0"));
}

// A spreadsheet whose conversion would take all the memory there is ends at the office's
// memory ceiling, with a sentence that says so.
TEST(HostileOffice, ASpreadsheetThatWouldTakeAllMemoryStopsAtTheCeiling) {
  test::TempDir dir;
  test::ScopedEnv tmp{"TMPDIR", dir.path};
  writeRepeatedCells(dir / "rows.ods");
  SheetLimits limits;
  limits.memory = size_t(768) << 20;  // a lower ceiling reaches the end sooner
  limits.time = 540s;
  std::string csv;
  Error err = sheetToCSV(dir / "rows.ods", csv, limits);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "表格过大，无法读取（超过内存上限）");
  EXPECT_EQ(test::fileNames(dir.path), std::vector<std::string>{"rows.ods"});
}

// kestrin batch ended while LibreOffice reads its spreadsheet: LibreOffice goes with it, also
// after SIGKILL, instead of working on, an orphan growing without end. A termination is no
// failure to report; the next start sweeps what a killed run left.
TEST(HostileOffice, AnEndedBatchTakesItsSpreadsheetConversionAlong) {
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    test::TempDir home;
    const std::string tmp = home / "tmp";
    fs::create_directories(tmp);
    writeRepeatedCells(home / "rows.ods");
    // The shell gives its process to the batch, with standard error in a file.
    pid_t batch = test::spawnProcess(
        {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$ERR\"", test::cliPath(), "batch", "02.函件",
         "--rows", home / "rows.ods", "-o", home / "out"},
        {{"APPDATA", home.path}, {"TMPDIR", tmp}, {"ERR", home / "err.txt"}});
    ASSERT_GT(batch, 0);
    // The office is the one whose command line names the batch's temporary folder.
    pid_t office = 0;
    for (auto end = std::chrono::steady_clock::now() + 120s;
         office == 0 && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(100ms)) {
      for (const test::ProcInfo& p : test::processList()) {
        const std::string cmdline = test::readText("/proc/" + std::to_string(p.pid) + "/cmdline");
        if (p.pid != batch && cmdline.find("soffice") != std::string::npos &&
            cmdline.find(tmp + "/ks-office-") != std::string::npos)
          office = p.pid;
      }
    }
    ASSERT_GT(office, 0) << "no LibreOffice started";
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(kill(batch, sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(batch, &status, 0), batch);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    const bool gone = waitGone(office, 10s);
    if (!gone) kill(office, SIGKILL);
    EXPECT_TRUE(gone) << "LibreOffice outlived the batch";
    // Nothing but log lines: the conversion cut short is not reported as a failure.
    const std::string err = test::readText(home / "err.txt");
    for (size_t at = 0, end; at < err.size(); at = end + 1) {
      end = std::min(err.find('\n', at), err.size());
      const std::string line = err.substr(at, end - at);
      EXPECT_TRUE(line.size() > 20 && line[4] == '/' && line[20] == '[') << line;
    }

    auto r = test::runProcess({test::cliPath(), "templates"},
                              {{"APPDATA", home.path}, {"TMPDIR", tmp}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::fileNames(tmp), std::vector<std::string>{});
  }
}

// A template whose picture is linked from a web address, not stored in it: the engine lays it
// out without asking the address for it.
TEST(HostileOffice, LinkedPicturesAreNotFetched) {
  test::RawServer server([](int fd) {
    test::readHead(fd);
    test::writeAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  test::TempDir dir;
  auto parts = test::minimalDocx(
      R"(<w:p><w:r><w:t>关于开展检查的通知</w:t></w:r></w:p><w:p><w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"><wp:extent cx="952500" cy="952500"/><wp:docPr id="1" name="logo"/><a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:nvPicPr><pic:cNvPr id="1" name="logo"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:link="rIdLogo"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="952500" cy="952500"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)");
  parts.push_back({"word/_rels/document.xml.rels",
                   R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rIdLogo" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target=")" +
                       server.origin() + R"(/logo.png" TargetMode="External"/></Relationships>)"});
  test::writeZip(dir / "linked.docx", parts);
  Error err = docxToPDF(dir / "linked.docx", dir / "linked.pdf");
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(server.connections(), 0) << "the office fetched the linked picture";
}

}  // namespace
}  // namespace kestrin
