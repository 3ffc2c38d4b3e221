// Every built-in template through the real LibreOffice: the PDF export shows the filled
// values, the preview gives A4 page images with content; and the command-line tool, which
// must leave no LibreOffice behind even when it is interrupted.
#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "backend/base/pngio.h"
#include "backend/office/preview_image.h"
#include "backend/service.h"
#include "tests/support/fill_fixtures.h"

extern char** environ;

namespace kestrin {
namespace {

using namespace std::chrono_literals;

std::string withoutSpace(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') out += c;
  return out;
}

struct PDFText {
  int pages = 0;
  double width = 0, height = 0;
  std::string text;
};

PDFText readPDF(const std::string& bytes) {
  PDFText out;
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), int(bytes.size())));
  if (!doc) return out;
  out.pages = doc->pages();
  for (int i = 0; i < out.pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (i == 0) out.width = page->page_rect().width(), out.height = page->page_rect().height();
    auto utf8 = page->text().to_utf8();
    out.text.append(utf8.begin(), utf8.end());
  }
  return out;
}

class BuiltinTemplate : public testing::TestWithParam<std::string> {};

TEST_P(BuiltinTemplate, PDFShowsTheValuesAndPreviewGivesA4Pages) {
  const std::string id = GetParam();
  test::BuiltinData data;

  FieldValues values = test::valuesFor(id, test::hardValues());
  std::string pdf;
  Error err = ExportPDF(id, values, pdf);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  PDFText doc = readPDF(pdf);
  ASSERT_GE(doc.pages, 1);
  EXPECT_NEAR(doc.width, 595.3, 1.5);
  EXPECT_NEAR(doc.height, 841.9, 1.5);
  std::string text = withoutSpace(doc.text);
  EXPECT_EQ(text.find("{{"), std::string::npos) << text;
  size_t at = 0;
  for (const std::string& para : test::hardValuesText(id)) {
    size_t found = text.find(withoutSpace(para), at);
    EXPECT_NE(found, std::string::npos) << para << " not found after byte " << at << " in "
                                        << text;
    if (found != std::string::npos) at = found + withoutSpace(para).size();
  }

  FieldValues previewValues = test::valuesFor(id, test::hardValues());
  std::vector<std::string> pages;
  err = PreviewPages(id, previewValues, pages);
  ASSERT_FALSE(err) << err.message();
  ASSERT_GE(pages.size(), 1u);
  for (size_t i = 0; i < pages.size(); ++i) {
    RGBAImage img;
    ASSERT_FALSE(decodePNG(pages[i], img)) << "page " << i + 1;
    EXPECT_EQ(img.width, 1654) << "page " << i + 1;
    EXPECT_EQ(img.height, 2339) << "page " << i + 1;
    EXPECT_FALSE(isImageAllWhite(img)) << "page " << i + 1;
  }
  EXPECT_EQ(data.tempEntries(), std::vector<std::string>{}) << "a temporary folder was left";
}

INSTANTIATE_TEST_SUITE_P(Office, BuiltinTemplate, testing::ValuesIn(test::builtinTemplateIDs()),
                         [](const auto& info) { return "T" + info.param.substr(0, 2); });

TEST(OfficeCli, PreviewWritesPageFiles) {
  test::TempDir dir;
  auto r = test::runProcess({test::cliPath(), "preview", "03.公告通知", "-o", dir / "pages",
                             "--set", "标题=关于端午节放假的通知", "--set",
                             "正文=端午节放假一天。"},
                            {{"APPDATA", dir / "appdata"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // One path a line, in page order, each a page image of the document.
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(r.out.substr(at, end - at));
  ASSERT_GE(lines.size(), 1u) << r.out;
  for (size_t i = 0; i < lines.size(); ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "pages/page-%03zu.png", i + 1);
    EXPECT_EQ(lines[i], dir / name);
    RGBAImage img;
    ASSERT_FALSE(decodePNG(test::readText(lines[i]), img)) << lines[i];
    EXPECT_EQ(img.width, 1654);
    EXPECT_EQ(img.height, 2339);
  }
  RGBAImage first;
  ASSERT_FALSE(decodePNG(test::readText(lines[0]), first));
  EXPECT_FALSE(isImageAllWhite(first));
}

struct Proc {
  pid_t pid = 0, ppid = 0, pgrp = 0;
  char state = '?';
};

std::vector<Proc> processes() {
  std::vector<Proc> out;
  DIR* d = opendir("/proc");
  while (dirent* e = d ? readdir(d) : nullptr) {
    if (!isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(f, line)) continue;
    size_t close = line.rfind(')');
    Proc p;
    int ppid, pgrp;
    if (close == std::string::npos ||
        sscanf(line.c_str() + close + 1, " %c %d %d", &p.state, &ppid, &pgrp) != 3)
      continue;
    p.pid = pid_t(atoi(e->d_name));
    p.ppid = ppid;
    p.pgrp = pgrp;
    out.push_back(p);
  }
  if (d) closedir(d);
  return out;
}

TEST(OfficeCli, InterruptedExportLeavesNoLibreOffice) {
  test::TempDir dir;
  std::string appdata = "APPDATA=" + dir / "appdata";
  std::filesystem::create_directories(dir / "tmp");
  std::string tmpdir = "TMPDIR=" + dir / "tmp";
  std::vector<std::string> args = {test::cliPath(), "pdf", "02.函件", "-o", dir / "out.pdf"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "APPDATA=", 8) != 0 && strncmp(*e, "TMPDIR=", 7) != 0) env.push_back(*e);
  env.push_back(appdata.data());
  env.push_back(tmpdir.data());
  env.push_back(nullptr);
  pid_t cli = 0;
  ASSERT_EQ(posix_spawn(&cli, argv[0], nullptr, nullptr, argv.data(), env.data()), 0);

  // Wait for LibreOffice: a child of the tool in a process group of its own.
  pid_t office = 0;
  for (int i = 0; i < 500 && office == 0; ++i) {
    for (const Proc& p : processes())
      if (p.ppid == cli && p.pgrp == p.pid) office = p.pid;
    if (office == 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(office, 0) << "LibreOffice was not started";
  std::this_thread::sleep_for(100ms);  // let it start its own processes
  ASSERT_EQ(kill(cli, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(cli, &status, 0), cli);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;

  // Killed processes are gone within moments; a LibreOffice left running would still be at
  // work on its conversion, which takes far longer.
  std::vector<pid_t> left;
  for (int i = 0; i < 50; ++i) {
    left.clear();
    for (const Proc& p : processes())
      if (p.pgrp == office && p.state != 'Z' && p.state != 'X') left.push_back(p.pid);
    if (left.empty()) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(left, std::vector<pid_t>{}) << "processes of LibreOffice's group still run";
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp")) << "temporary folders were left";
}

}  // namespace
}  // namespace kestrin
