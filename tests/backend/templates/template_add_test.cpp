// A .docx of the user's own added as a template: what is refused, what may be replaced, and
// that the template folder is written whole and never through a link.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "backend/base/fsutil.h"
#include "backend/templates/template_add.h"
#include "backend/templates/templates.h"
#include "tests/support/batch_fixtures.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

TEST(WriteFileIntoFolder, ReplacesOnlyWhenAskedAndNeverFollowsALink) {
  test::TempDir root;
  const std::string dir = root / "folder";
  const std::string elsewhere = root / "elsewhere";
  fs::create_directories(dir + "/sub");
  fs::create_directories(elsewhere);
  test::writeText(dir + "/taken.docx", "old");
  test::writeText(elsewhere + "/target.docx", "theirs");
  fs::create_symlink(elsewhere + "/target.docx", dir + "/link.docx");
  fs::create_symlink(elsewhere, root / "linked");
  struct Case {
    std::string dir, name;
    bool replace, ok, existed;
  };
  const Case cases[] = {
      {dir, "new.docx", false, true, false},
      {dir, "taken.docx", false, false, true},
      {dir, "taken.docx", true, true, false},
      {dir, "link.docx", false, false, true},
      {dir, "link.docx", true, true, false},  // the link itself is replaced
      {dir, "sub", true, false, false},       // a folder is never replaced
      {root / "linked", "x.docx", false, false, false},
      {dir, "../escape.docx", false, false, false},
      {root / "made", "first.docx", false, true, false},  // a missing folder is made
  };
  for (const Case& c : cases) {
    bool existed = !c.existed;
    Error err = writeFileIntoFolder(c.dir, c.name, "new", c.replace, existed);
    EXPECT_EQ(!err, c.ok) << c.dir << "/" << c.name << ": " << err.message();
    EXPECT_EQ(existed, c.existed) << c.name;
    if (c.ok) {
      EXPECT_EQ(test::readText(c.dir + "/" + c.name), "new") << c.name;
    }
  }
  EXPECT_EQ(test::readText(elsewhere + "/target.docx"), "theirs") << "the link was not followed";
  EXPECT_EQ(test::fileNames(elsewhere), (std::vector<std::string>{"target.docx"}));
  EXPECT_FALSE(fs::is_symlink(dir + "/link.docx"));
  EXPECT_FALSE(fs::exists(root / "escape.docx"));
  EXPECT_EQ(test::fileNames(dir),
            (std::vector<std::string>{"link.docx", "new.docx", "sub", "taken.docx"}))
      << "no temporary file stays behind";
  struct stat st{};
  ASSERT_EQ(::stat((dir + "/new.docx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

struct AddTemplate : ::testing::Test {
  test::TempDir home;
  test::ScopedEnv appdata{"APPDATA", home.path};
  std::string dir = home / "kestrin-ui/data/fill_templates";
  std::string docx = home / "我的通知.docx";
  void SetUp() override {
    fs::create_directories(dir);
    test::writeZip(docx, test::minimalDocx("<w:p><w:r><w:t>{{标题}}</w:t></w:r></w:p>"));
    loadFillTemplates();
  }
};

TEST_F(AddTemplate, CopiesReloadsAndAsksBeforeReplacing) {
  NewTemplate t;
  ASSERT_FALSE(newTemplateFor(docx, t));
  EXPECT_EQ(t.id, "我的通知");
  EXPECT_FALSE(t.exists);
  bool existed = true;
  Error err = AddFillTemplate(docx, false, t, existed);
  ASSERT_FALSE(err) << err.message();
  EXPECT_FALSE(existed);
  std::string path;
  ASSERT_FALSE(resolveFillTemplateFile("我的通知", path)) << "the catalogue knows it at once";
  EXPECT_EQ(test::readText(path), test::readText(docx));

  ASSERT_FALSE(newTemplateFor(docx, t));
  EXPECT_TRUE(t.exists);
  test::writeZip(docx, test::minimalDocx("<w:p><w:r><w:t>新</w:t></w:r></w:p>"));
  err = AddFillTemplate(docx, false, t, existed);
  EXPECT_TRUE(existed);
  EXPECT_EQ(err.message(), "模板「我的通知」已存在");
  EXPECT_NE(test::readText(path), test::readText(docx)) << "nothing replaced without asking";
  ASSERT_FALSE(AddFillTemplate(docx, true, t, existed));
  EXPECT_EQ(test::readText(path), test::readText(docx));
}

TEST_F(AddTemplate, RefusesWhatIsNoTemplate) {
  test::writeText(home / "坏.docx", "PK not really");
  test::writeText(home / "笔记.txt", "x");
  test::writeZip(home / "无正文.docx", {{"word/styles.xml", "<w:styles/>"}});
  test::writeZip(home / "02.函件.docx", test::minimalDocx("<w:p/>"));
  fs::create_directories(home / "夹.docx");
  struct Case {
    std::string src;
    const char* message;  // how the error starts
  };
  const Case cases[] = {
      {home / "坏.docx", "不是有效的 Word 文档 (.docx)"},
      {home / "无正文.docx", "不是有效的 Word 文档 (.docx): 缺少正文部分"},
      {home / "笔记.txt", "只有 .docx 文件可以添加为模板"},
      {home / "02.函件.docx", "「02.函件」是内置模板的名称"},
      {home / ".docx", "文件名不能用作模板名称"},
      {home / "夹.docx", "读取文件"},
  };
  for (const Case& c : cases) {
    NewTemplate t;
    bool existed = false;
    Error err = AddFillTemplate(c.src, false, t, existed);
    ASSERT_TRUE(err) << c.src;
    EXPECT_EQ(err.message().rfind(c.message, 0), 0u) << err.message();
  }
  EXPECT_TRUE(test::fileNames(dir).empty());
}

TEST_F(AddTemplate, ALinkedTemplateFolderIsNotWrittenThrough) {
  test::TempDir other;
  fs::remove(dir);
  fs::create_symlink(other.path, dir);
  NewTemplate t;
  bool existed = false;
  Error err = AddFillTemplate(docx, false, t, existed);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("不是普通文件夹"), std::string::npos) << err.message();
  EXPECT_TRUE(test::fileNames(other.path).empty());
}

}  // namespace
}  // namespace kestrin
