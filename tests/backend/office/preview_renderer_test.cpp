// The parent side of the preview renderer, driven with small stand-in renderers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <thread>

#include "backend/office/preview_image.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// StandInRenderer makes renderViaSubprocess run a shell script (given "$1" = docx and
// "$2" = output folder) with a short time limit while it lives.
struct StandInRenderer {
  explicit StandInRenderer(const std::string& script,
                           std::chrono::milliseconds limit = 20s) {
    // With sh -c, the word after the script becomes $0, so the docx and folder that
    // renderViaSubprocess passes arrive as $1 and $2.
    setRendererForTesting({"/bin/sh", {"-c", script, "renderer"}});
    setRenderTimeLimitForTesting(limit);
  }
  // Both overrides are reset in the destructor, so they are undone even when an ASSERT ends the
  // test early.
  ~StandInRenderer() {
    setRendererForTesting({});
    setRenderTimeLimitForTesting(0ms);
  }
};

// runningInSession lists the processes of session sid that still run.
std::vector<std::string> runningInSession(long sid) {
  std::vector<std::string> found;
  DIR* d = opendir("/proc");
  // If /proc cannot be opened, d is null, the loop never runs and the result is empty.
  while (dirent* e = d ? readdir(d) : nullptr) {
    // Only the numeric entries of /proc are processes.
    if (!isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(f, line)) continue;
    // The command name in parentheses may itself hold spaces or ')', so the fields are parsed
    // after the last ')': state, parent, process group, session.
    size_t close = line.rfind(')');
    char state;
    long ppid, pgrp, session;
    if (close == std::string::npos ||
        sscanf(line.c_str() + close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &session) != 4)
      continue;
    // Zombie ('Z') and dead ('X') entries have already exited and are only waiting to be reaped,
    // so they do not count as running.
    if (session == sid && state != 'Z' && state != 'X') found.push_back(line);
  }
  if (d) closedir(d);
  return found;
}

TEST(PreviewRenderer, HangingRendererIsKilledWithItsWholeSession) {
  TempDir dir;
  // The renderer starts a helper in a process group of its own, as LibreOffice runs inside
  // the real renderer, and then hangs.
  StandInRenderer renderer(
      "echo $$ > \"$2/sid\"; perl -e 'setpgrp(0, 0); sleep 300' & "
      "echo $! > \"$2/helper\"; sleep 300",
      400ms);
  std::vector<std::string> paths;
  auto start = std::chrono::steady_clock::now();
  Error err = renderViaSubprocess(dir / "x.docx", dir.path, paths);
  // Both processes would otherwise sleep for 300 s, so finishing in under 10 s shows that the 400
  // ms limit ended the run.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "渲染超时(400ms)，请确认 LibreOffice 未弹出对话框");
  EXPECT_TRUE(paths.empty());
  long sid = std::stol(test::readText(dir / "sid"));
  ASSERT_FALSE(test::readText(dir / "helper").empty()) << "the helper was not started";
  // After the timeout, no live process may remain in the renderer's session.
  EXPECT_EQ(runningInSession(sid), std::vector<std::string>{});
}

TEST(PreviewRenderer, FailuresAndEmptyResults) {
  struct Case {
    const char* name;
    const char* script;
    const char* want;
  };
  const Case cases[] = {
      {"empty error.txt", ": > \"$2/error.txt\"; exit 1", "渲染失败: exit status 1"},
      {"no error.txt", "exit 3", "渲染失败: exit status 3"},
      {"error.txt taken whole", "printf '打开文档失败: x\\n第二行\\n' > \"$2/error.txt\"; exit 1",
       "渲染失败: 打开文档失败: x\n第二行\n"},
      {"killed", "kill -KILL $$", "渲染失败: signal: killed"},
      {"no pages", "echo x > \"$2/other.png\"; exit 0", "渲染结果为空"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    StandInRenderer renderer(c.script);
    std::vector<std::string> paths;
    Error err = renderViaSubprocess(dir / "x.docx", dir.path, paths);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.message(), c.want) << c.name;
  }
}

TEST(PreviewRenderer, MissingRendererProgramIsAFailure) {
  TempDir dir;
  // An unrunnable program fails at start-up, and the message names the program.
  setRendererForTesting({"/nonexistent/renderer", {}});
  std::vector<std::string> paths;
  Error err = renderViaSubprocess(dir / "x.docx", dir.path, paths);
  setRendererForTesting({});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("渲染失败: 启动 /nonexistent/renderer 失败", 0), 0u)
      << err.message();
}

TEST(PreviewRenderer, PagesComeBackSortedByName) {
  TempDir dir;
  StandInRenderer renderer(
      "for n in 010 002 001 1000 100 101; do echo $n > \"$2/page-$n.png\"; done; "
      "echo x > \"$2/error.png\"; [ \"$1\" = \"" + dir / "in.docx" + "\" ] || exit 5");
  std::vector<std::string> paths;
  Error err = renderViaSubprocess(dir / "in.docx", dir.path, paths);
  ASSERT_FALSE(err) << err.message();
  std::vector<std::string> names;
  for (const auto& p : paths) names.push_back(std::filesystem::path(p).filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"page-001.png", "page-002.png", "page-010.png",
                                             "page-100.png", "page-1000.png", "page-101.png"}));
}

TEST(PreviewRenderer, ChildHasNoTerminalAndNullStreams) {
  TempDir dir;
  StandInRenderer renderer(
      "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo \"$fds\" > \"$2/fds\"; "
      "ps -o tty= -p $$ > \"$2/tty\"; [ \"$(ps -o sid= -p $$)\" -eq $$ ] || exit 4; "
      "echo x > \"$2/page-001.png\"");
  std::vector<std::string> paths;
  Error err = renderViaSubprocess(dir / "x.docx", dir.path, paths);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(test::readText(dir / "fds"), "/dev/null\n/dev/null\n/dev/null\n");
  EXPECT_EQ(test::readText(dir / "tty"), "?\n");
}

TEST(PreviewRenderer, SiblingRendererProgramIsPreferred) {
  TempDir dir;
  std::string exe = dir / "kestrin-ui";
  test::writeText(exe, "");
  // The two files here are empty, so only their presence decides. With no preview_renderer beside
  // exe, the program runs itself with the --as-preview-renderer flag in front of the two paths.
  RendererCommand own = rendererCommandFor(exe, "a.docx", "/out");
  EXPECT_EQ(own.program, exe);
  EXPECT_EQ(own.args, (std::vector<std::string>{"--as-preview-renderer", "a.docx", "/out"}));

  test::writeText(dir / "preview_renderer", "");
  RendererCommand sibling = rendererCommandFor(exe, "a.docx", "/out");
  // With a preview_renderer file in the same folder, that file is run instead, with only the docx
  // and output paths.
  EXPECT_EQ(sibling.program, dir / "preview_renderer");
  EXPECT_EQ(sibling.args, (std::vector<std::string>{"a.docx", "/out"}));
}

TEST(PreviewRenderer, RendererErrorPrefersTheErrorFile) {
  TempDir dir;
  EXPECT_EQ(rendererError(dir.path, "exit status 1"), "exit status 1");
  test::writeText(dir / "error.txt", "");
  // An empty error.txt still falls back to the exit text; a non-empty one is returned as written,
  // spaces and newline included.
  EXPECT_EQ(rendererError(dir.path, "exit status 1"), "exit status 1");
  test::writeText(dir / "error.txt", "  原因\n");
  EXPECT_EQ(rendererError(dir.path, "exit status 1"), "  原因\n");
}

TEST(PreviewRenderer, DurationsReadAsInMessages) {
  struct Case { long long ms; const char* want; };
  // Worked numbers: 3723004 ms = 3600000 + 120000 + 3004, giving 1h2m3.004s. Whole seconds print
  // without a fraction, times under a second print in ms, and zero prints as "0s".
  const Case cases[] = {{120000, "2m0s"}, {400, "400ms"}, {1500, "1.5s"}, {2000, "2s"},
                        {3723004, "1h2m3.004s"}, {0, "0s"}};
  for (const Case& c : cases)
    EXPECT_EQ(formatDuration(std::chrono::milliseconds(c.ms)), c.want) << c.ms;
  // The default render limit is two minutes, shown as 2m0s.
  EXPECT_EQ(formatDuration(kRenderTimeLimit), "2m0s");
}

RGBAImage whiteImage(int w, int h) {
  RGBAImage img;
  img.width = w;
  img.height = h;
  // Every byte set to 255 gives opaque white in RGBA.
  img.pixels.assign(size_t(w) * size_t(h) * 4, 255);
  return img;
}

void setPixel(RGBAImage& img, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  uint8_t* p = img.pixels.data() + (size_t(y) * size_t(img.width) + size_t(x)) * 4;
  p[0] = r, p[1] = g, p[2] = b, p[3] = a;
}

TEST(BlankPage, SamplesCornersCentreAndEveryTenthPixel) {
  struct Case { const char* name; int x, y; uint8_t r, a; bool white; };
  const Case cases[] = {
      {"black between the samples", 5, 5, 0, 255, true},
      {"black on the grid", 10, 10, 0, 255, false},
      {"black in the centre", 50, 40, 0, 255, false},
      {"black in the last corner", 99, 79, 0, 255, false},
      {"transparent white", 0, 0, 255, 0, false},
      {"half-transparent white", 20, 20, 255, 128, false},
      {"nearly white", 30, 30, 254, 255, false},
  };
  for (const Case& c : cases) {
    RGBAImage img = whiteImage(100, 80);
    setPixel(img, c.x, c.y, c.r, 255, 255, c.a);
    EXPECT_EQ(isImageAllWhite(img), c.white) << c.name;
  }
  EXPECT_TRUE(isImageAllWhite(whiteImage(100, 80)));
  // An image with no pixels counts as all white.
  EXPECT_TRUE(isImageAllWhite(RGBAImage{}));
}

TEST(BlankPage, PNGRoundTripKeepsEveryPixel) {
  RGBAImage img = whiteImage(37, 23);
  // The odd 37 × 23 size and a pixel with alpha 128 check that neither row padding nor alpha is
  // lost in the round trip.
  setPixel(img, 36, 22, 1, 2, 3, 255);
  setPixel(img, 0, 5, 200, 100, 50, 128);
  std::string png;
  ASSERT_FALSE(encodePNG(img, png));
  // The eight-byte PNG signature begins the encoded data.
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  RGBAImage back;
  ASSERT_FALSE(decodePNG(png, back));
  EXPECT_EQ(back.width, 37);
  EXPECT_EQ(back.height, 23);
  EXPECT_EQ(back.pixels, img.pixels);
  // decodePNG returns an error, not a partial image, for bytes that are no PNG and for a PNG cut
  // in half.
  EXPECT_TRUE(decodePNG("not a png", back));
  EXPECT_TRUE(decodePNG(png.substr(0, png.size() / 2), back));
}

}  // namespace
}  // namespace kestrin
