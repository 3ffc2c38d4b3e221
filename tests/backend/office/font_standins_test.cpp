// The faces a template uses, the stand-ins the engine shows for those not installed, and the
// sentence that names them.
#include <gtest/gtest.h>

#include <algorithm>

#include "backend/office/font_standins.h"
#include "backend/templates/template_faces.h"
#include "backend/templates/templates.h"
#include "tests/support/fill_fixtures.h"

namespace kestrin {
namespace {

// Faces come from w:rFonts attributes and from font-family in style attributes, in order of first
// appearance. Entities are decoded (&quot;, &amp;), Arial is listed once although named twice, and
// w:lang's eastAsia value is no face.
TEST(TemplateFaces, EveryFaceNamedInTheTemplateInOrder) {
  std::vector<std::string> faces;
  facesInPart(R"(<w:rPr><w:rFonts w:ascii="Arial" w:eastAsia="仿宋_GB2312" w:cs="Arial"/>)"
              R"(<w:lang w:eastAsia="zh-CN"/></w:rPr><v:textpath style="font-family:&quot;方正小标宋简体&quot;;font-weight:bold"/>)"
              R"(<v:textpath style="font-family:黑体"/><w:rFonts w:hAnsi="A&amp;B"/>)",
              faces);
  EXPECT_EQ(faces, (std::vector<std::string>{"Arial", "仿宋_GB2312", "方正小标宋简体", "黑体", "A&B"}));

  test::BuiltinData data;
  std::string path;
  // Resolving a built-in template by name needs the fixture data declared above.
  ASSERT_FALSE(resolveFillTemplateFile("01.报告请示", path));
  // Both calls share the first four faces; with the flag set to true, 黑体 and 楷体 follow them.
  ASSERT_FALSE(templateFaces(path, true, faces));
  EXPECT_EQ(faces, (std::vector<std::string>{"Times New Roman", "仿宋", "方正小标宋简体", "宋体",
                                             "黑体", "楷体"}));
  ASSERT_FALSE(templateFaces(path, false, faces));
  EXPECT_EQ(faces, (std::vector<std::string>{"Times New Roman", "仿宋", "方正小标宋简体", "宋体"}));
  // A file that does not exist must give an error.
  EXPECT_TRUE(templateFaces(data.home / "nothing.docx", true, faces));
}

// 方正小标宋简体 comes first though it is third in the input. The repeated 仿宋 gives one entry. Times New
// Roman and the installed 宋体 give none, leaving four.
TEST(FaceSubstitutes, TitleFaceFirstThenTheOthersOnce) {
  const std::vector<std::string> installed = {"Noto Serif CJK SC", "Noto Sans CJK SC", "宋体"};
  auto isInstalled = [&](const std::string& f) {
    return std::find(installed.begin(), installed.end(), f) != installed.end();
  };
  std::vector<FaceSubstitute> subs = faceSubstitutes(
      {"Times New Roman", "仿宋", "方正小标宋简体", "宋体", "仿宋", "黑体", "楷体"}, isInstalled);
  ASSERT_EQ(subs.size(), 4u);
  const char* want[][2] = {{"方正小标宋简体", "Noto Serif CJK SC 粗体"},
                           {"仿宋", "Noto Serif CJK SC"},
                           {"黑体", "Noto Sans CJK SC"},
                           {"楷体", "AR PL UKai CN"}};
  for (size_t i = 0; i < subs.size(); ++i) {
    EXPECT_EQ(subs[i].face, want[i][0]);
    EXPECT_EQ(subs[i].standIn, want[i][1]);
    EXPECT_EQ(subs[i].standInInstalled, i != 3) << subs[i].face;
  }
  // Unknown faces (Western ones) are left to the engine; an empty list says nothing.
  EXPECT_TRUE(faceSubstitutes({"Times New Roman", "Arial"}, isInstalled).empty());
}

TEST(SubstituteNotice, NamesEveryStandInOrWhatIsMissing) {
  struct Case {
    const char* name;
    std::vector<FaceSubstitute> subs;
    const char* want;
    bool error;
  };
  const Case cases[] = {
      {"none", {}, "", false},
      {"three stand-ins",
       {{"方正小标宋简体", "Noto Serif CJK SC 粗体", true},
        {"仿宋", "Noto Serif CJK SC", true},
        {"楷体", "AR PL UKai CN", true}},
       "未安装：方正小标宋简体、仿宋、楷体，预览以 Noto Serif CJK SC 粗体、Noto Serif CJK SC、AR PL "
       "UKai CN 代替",
       false},
      {"a stand-in missing",
       {{"仿宋", "Noto Serif CJK SC", true}, {"楷体", "AR PL UKai CN", false}},
       "缺少「楷体」字体，请安装后重新预览", true},
  };
  for (const Case& c : cases) {
    // Starts from the opposite of the expected flag, so each case proves that substituteNotice
    // sets the flag itself.
    bool error = !c.error;
    EXPECT_EQ(substituteNotice(c.subs, error), c.want) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

// Depends on the test machine having these families installed.
TEST(FontFamilyInstalled, TheFacesTheEngineNeedsAreThere) {
  // Installed by scripts/install-deps: the Noto CJK faces and the Kai face.
  for (const char* f : {"Noto Serif CJK SC", "Noto Sans CJK SC", "AR PL UKai CN"})
    EXPECT_TRUE(fontFamilyInstalled(f)) << f;
  // Names that no family has, including an empty name, must be reported as absent.
  EXPECT_FALSE(fontFamilyInstalled("方正小标宋简体 不存在的字体"));
  EXPECT_FALSE(fontFamilyInstalled(""));
}

}  // namespace
}  // namespace kestrin
