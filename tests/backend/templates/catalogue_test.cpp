#include <gtest/gtest.h>

#include <filesystem>

#include "backend/templates/templates.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::ScopedEnv;
using test::TempDir;

std::vector<std::string> ids() {
  std::vector<std::string> out;
  for (const auto& e : fillTemplates()) {
    EXPECT_EQ(e.ID, e.Name);
    out.push_back(e.ID);
  }
  return out;
}

TEST(Catalogue, ListsDocxFilesSortedByName) {
  TempDir home;
  ScopedEnv appdata("APPDATA", home.path);
  std::string dir = home / "kestrin-ui/data/fill_templates";
  for (const char* name : {"05.通报.docx", "02.函件.docx", "01.报告请示.docx", "~$函件.docx",
                           "01.报告请示.DOCX", "a.doc", "a.docx.bak", "x.docx.docx"})
    test::writeText(dir + "/" + name, "x");
  std::filesystem::create_directories(dir + "/folder.docx");
  loadFillTemplates();
  EXPECT_EQ(ids(), (std::vector<std::string>{"01.报告请示", "02.函件", "05.通报", "x.docx",
                                             "~$函件"}));
  EXPECT_EQ(fillTemplates()[1].File, "02.函件.docx");
  EXPECT_EQ(docNumberFormats().count("05.通报"), 0u);
  EXPECT_EQ(docNumberFormats().at("02.函件"), "机构简称函〔{Y}〕××号");
}

TEST(Catalogue, MissingFolderGivesEmptyList) {
  TempDir home;
  ScopedEnv appdata("APPDATA", home.path);
  std::filesystem::create_directories(home / "kestrin-ui/data");
  loadFillTemplates();
  EXPECT_TRUE(fillTemplates().empty());
}

TEST(Catalogue, ResolveFillTemplateFile) {
  TempDir home;
  ScopedEnv appdata("APPDATA", home.path);
  std::string dir = home / "kestrin-ui/data/fill_templates";
  test::writeText(dir + "/02.函件.docx", "x");
  loadFillTemplates();
  std::string path;
  ASSERT_FALSE(resolveFillTemplateFile("02.函件", path));
  EXPECT_EQ(path, dir + "/02.函件.docx");
  for (const char* bad : {"02.函件.docx", "函件", ""}) {
    Error err = resolveFillTemplateFile(bad, path);
    ASSERT_TRUE(err) << bad;
    EXPECT_EQ(err.message(), std::string("未找到模板: ") + bad);
  }
}

}  // namespace
}  // namespace kestrin
