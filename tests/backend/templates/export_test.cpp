// The Word export service: temporary folder, defaults, and what is left at the user's path.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>

#include "backend/base/fsutil.h"
#include "backend/base/zipio.h"
#include "backend/service.h"
#include "backend/templates/templates.h"
#include "tests/support/fill_fixtures.h"
#include "tests/support/xmlcheck.h"

namespace kestrin {
namespace {

std::string documentXml(const std::string& docx) {
  ZipArchive zip;
  std::string xml;
  if (openZip(docx, zip) || readZipEntry(zip, zipEntryIndex(zip, "word/document.xml"), xml))
    return "";
  return xml;
}

TEST(FillAndExport, ReplacesAnExistingFileWithTheExportModeFill) {
  test::BuiltinData data;
  std::string out = data.home / "out.docx";
  test::writeText(out, "old content");
  FieldValues v = test::valuesFor("02.函件", {{"机构名称", "某某市财政局"}, {"标题", "关于A&B的函"}});
  ASSERT_FALSE(FillAndExport("02.函件", v, out));
  std::string xml = documentXml(out);
  EXPECT_NE(xml.find("关于A&amp;B的函"), std::string::npos);
  EXPECT_NE(xml.find("string=\"某某市财政局\""), std::string::npos);
  EXPECT_EQ(xml.find("{{"), std::string::npos) << "no placeholder of a field in the map remains";
  EXPECT_EQ(test::docxXmlProblems(out), "");
  // The defaults were applied to the caller's map.
  EXPECT_EQ(v["落款单位"], "某某市财政局");
  EXPECT_NE(v["文号"].find("某某市财政局函〔"), std::string::npos);
  EXPECT_TRUE(data.tempEntries().empty());
}

TEST(FillAndExport, PreviewModeKeepsEmptyFieldsVisible) {
  test::BuiltinData data;
  std::string out = data.home / "out.docx";
  FieldValues v = test::valuesFor("02.函件", {});
  ASSERT_FALSE(FillAndExport("02.函件", v, out, /*preview=*/true));
  EXPECT_NE(documentXml(out).find("{{标题}}"), std::string::npos);
}

TEST(FillAndExport, FailuresLeaveTheOldFileAndNoTemporaryFolder) {
  test::BuiltinData data;
  test::writeText(data.home / "kestrin-ui/data/fill_templates/05.坏.docx", "not a zip");
  loadFillTemplates();
  const std::string old = data.home / "old.docx";
  test::writeText(old, "old content");
  FieldValues v;

  Error err = FillAndExport("09.无", v, old);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "未找到模板: 09.无");

  err = FillAndExport("05.坏", v, old);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.message().starts_with("填充失败: ")) << err.message();

  std::filesystem::create_directories(data.home / "folder.docx");
  err = FillAndExport("01.报告请示", v, data.home / "folder.docx");
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.message().starts_with("写出文件失败: ")) << err.message();
  EXPECT_TRUE(isDirectory(data.home / "folder.docx"));

  err = FillAndExport("01.报告请示", v, data.home / "missing/out.docx");
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.message().starts_with("写出文件失败: ")) << err.message();
  EXPECT_NE(err.message().find("No such file or directory"), std::string::npos) << err.message();

  EXPECT_EQ(test::readText(old), "old content");
  EXPECT_TRUE(data.tempEntries().empty());
}

// A copy that breaks off half-way (here: the file-size limit) must not cost the user the file
// that was at the destination, nor leave a stray temporary file beside it.
TEST(CopyFile, FailureHalfWayKeepsTheOldFile) {
  test::TempDir dir;
  test::writeText(dir / "big", std::string(1 << 20, 'x'));
  test::writeText(dir / "dst", "old content");
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 64 << 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Error err = copyFile(dir / "big", dir / "dst");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_TRUE(err);
  EXPECT_EQ(test::readText(dir / "dst"), "old content");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"big", "dst"}));
}

TEST(CopyFile, ReplacesKeepingPermissionsAndFollowsLinks) {
  test::TempDir dir;
  test::writeText(dir / "src", "new");
  test::writeText(dir / "dst", "old");
  std::filesystem::permissions(dir / "dst", std::filesystem::perms(0640));
  ASSERT_FALSE(copyFile(dir / "src", dir / "dst"));
  EXPECT_EQ(test::readText(dir / "dst"), "new");
  EXPECT_EQ(std::filesystem::status(dir / "dst").permissions(), std::filesystem::perms(0640));

  test::writeText(dir / "target", "old");
  std::filesystem::create_symlink(dir / "target", dir / "link");
  ASSERT_FALSE(copyFile(dir / "src", dir / "link"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(test::readText(dir / "target"), "new");

  EXPECT_TRUE(copyFile(dir / "none", dir / "dst"));
  EXPECT_EQ(test::readText(dir / "dst"), "new");
}

}  // namespace
}  // namespace kestrin
