// The office engine without LibreOffice, and its bookkeeping.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "backend/base/fsutil.h"
#include "backend/office/office_linux.h"
#include "backend/office/wordcom.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// MissingOffice points the engine at a program that does not exist while it lives.
struct MissingOffice {
  // Points the engine at a path that cannot exist, and sets an empty path when the object goes out
  // of scope.
  MissingOffice() { setOfficeProgramForTesting("/nonexistent/libreoffice/soffice"); }
  ~MissingOffice() { setOfficeProgramForTesting(""); }
};

TEST(OfficeEngine, MissingProgramIsReportedAsUnavailable) {
  MissingOffice missing;
  // Seeded with "x" so the test can see IsWordAvailable clear it.
  std::string served = "x";
  EXPECT_FALSE(IsWordAvailable(&served));
  EXPECT_EQ(served, "");

  TempDir dir;
  test::writeText(dir / "a.doc", "x");
  Error err = wordConvert(dir / "a.doc", dir / "a.docx", 12);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("无法启动 LibreOffice（请确认已安装 LibreOffice）: ", 0), 0u)
      << err.message();
  // The failed conversion must leave the source as it was.
  EXPECT_EQ(test::readText(dir / "a.doc"), "x");
}

TEST(OfficeEngine, MissingSourceFailsAtOpeningWithoutStartingTheEngine) {
  // Because a start would fail with a different message, the expected message shows the source is
  // opened before any start.
  MissingOffice missing;  // a start would fail with another message
  TempDir dir;
  Error err = wordConvert(dir / "missing.doc", dir / "out.docx", 12);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("LibreOffice 打开源文档失败: 打开文件 " + dir / "missing.doc" + " 失败: ", 0), 0u)
      << err.message();
  // A directory given as the docx fails the same way, and the message adds a hint about the docx's
  // structure.
  err = docxToPDF(dir.path, dir / "out.pdf");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("LibreOffice 打开文档失败: 打开文件 " + dir.path + " 失败: 不是普通文件", 0), 0u)
      << err.message();
  EXPECT_NE(err.message().find("（请确认生成的 docx 文件结构完整）"), std::string::npos);
}

TEST(OfficeEngine, UnknownFormatCodeIsRefused) {
  // The code is refused before any file is touched, so these paths need not exist.
  Error err = wordConvert("a.doc", "a.x", 99);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "不支持的文件格式代码: 99");
}

// OfficeCall counts calls in flight. WaitForOfficeCalls returns at once when there are none, waits
// out its limit while one is alive, and returns early once the last one ends.
TEST(OfficeEngine, WaitForOfficeCallsFollowsTheCounter) {
  auto start = std::chrono::steady_clock::now();
  WaitForOfficeCalls(5s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "nothing is in flight";

  {
    OfficeCall call;
    start = std::chrono::steady_clock::now();
    WaitForOfficeCalls(200ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  }

  // Created on the heap so that another thread can end it 100 ms later, long before the 10 s
  // limit.
  auto* call = new OfficeCall;
  std::thread ender([call] {
    std::this_thread::sleep_for(100ms);
    delete call;
  });
  start = std::chrono::steady_clock::now();
  WaitForOfficeCalls(10s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ender.join();
}

// matchFont asks fontconfig, configured as the engine is, which face serves family.
std::string matchFont(FcConfig* config, const char* family, int* weight) {
  // fontconfig's own rules and then its defaults are applied to the pattern before matching, as
  // FcFontMatch expects. If nothing matches, the name stays empty and weight keeps the caller's
  // value.
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  std::string name;
  FcChar8* value = nullptr;
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch)
    name = reinterpret_cast<const char*>(value);
  if (match) FcPatternGetInteger(match, FC_WEIGHT, 0, weight);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return name;
}

// Loads the engine's font configuration into a fresh fontconfig config, independent of the
// system's own. Of these families, only 方正小标宋简体 must match at bold weight or above.
TEST(OfficeEngine, FontConfigPutsStandInsForTheOfficialDocumentFonts) {
  FcConfig* config = FcConfigCreate();
  ASSERT_TRUE(FcConfigParseAndLoadFromMemory(
      config, reinterpret_cast<const FcChar8*>(officeFontConfig().c_str()), FcTrue));
  ASSERT_TRUE(FcConfigBuildFonts(config));
  struct Case { const char* family; const char* face; bool bold; };
  const Case cases[] = {
      {"仿宋", "Noto Serif CJK SC", false},
      {"仿宋_GB2312", "Noto Serif CJK SC", false},
      {"宋体", "Noto Serif CJK SC", false},
      {"方正小标宋简体", "Noto Serif CJK SC", true},
      {"黑体", "Noto Sans CJK SC", false},
      {"楷体", "AR PL UKai CN", false},
      {"楷体_GB2312", "AR PL UKai CN", false},
      {"KaiTi", "AR PL UKai CN", false},
  };
  for (const Case& c : cases) {
    int weight = 0;
    EXPECT_EQ(matchFont(config, c.family, &weight), c.face) << c.family;
    EXPECT_EQ(weight >= FC_WEIGHT_BOLD, c.bold) << c.family;
  }
  FcConfigDestroy(config);
}

// The child stands for a program that is mid-operation. It sets TMPDIR, installs the cleanup,
// makes a temporary copy and a folder, and then sends one byte so the interrupt cannot arrive
// before its files exist.
TEST(OfficeSignals, AnInterruptRemovesTheRunsTemporaryFilesBeforeItEndsTheProgram) {
  TempDir dir;
  std::filesystem::create_directories(dir / "tmp");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t program = fork();
  if (program == 0) {
    // A program in the middle of an operation: a copy of the user's .doc and a preview
    // folder made, neither cleaned up yet.
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    cleanupOfficeOnSignals();
    std::string copy, folder;
    // _exit keeps a failed child from running the rest of the test process's code.
    if (makeTempFile("src-", ".doc", copy) || makeTempDir("ks-preview-", folder)) _exit(2);
    test::writeText(folder + "/preview.docx", "document");
    (void)!write(ready[1], "x", 1);
    for (;;) pause();
  }
  // With the parent's write end closed, the read below returns 0 instead of hanging if the child
  // dies before writing.
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  ASSERT_FALSE(std::filesystem::is_empty(dir / "tmp"));
  ASSERT_EQ(kill(program, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  // The child must still end by SIGINT itself, not by a normal exit, after removing its files.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp")) << "the run's temporary files were left";
}

TEST(OfficeEngine, TimeOutsReadAsThePreviewsDid) {
  // kOfficeTimeLimit is written as 2m0s in all three messages, and only the operation's name
  // changes between them.
  EXPECT_EQ(officeTimeoutError("渲染", kOfficeTimeLimit).message(),
            "渲染超时(2m0s)，请确认 LibreOffice 未弹出对话框");
  EXPECT_EQ(officeTimeoutError("导出", kOfficeTimeLimit).message(),
            "导出超时(2m0s)，请确认 LibreOffice 未弹出对话框");
  EXPECT_EQ(officeTimeoutError("转换", kOfficeTimeLimit).message(),
            "转换超时(2m0s)，请确认 LibreOffice 未弹出对话框");
}

}  // namespace
}  // namespace kestrin
