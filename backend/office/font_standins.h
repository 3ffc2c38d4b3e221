// font_standins.h — the faces official documents name that a Linux machine lacks, the face
// the office engine puts in each one's place, and the sentence that tells the user so.
#pragma once
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

// FontStandIn is one face name a document may use and the installed face that replaces it.
struct FontStandIn {
  std::string_view family;  // the name in the document: 仿宋, 楷体_GB2312, SimHei, …
  std::string_view face;    // the face the engine uses instead: Noto Serif CJK SC, …
  bool bold;                // the stand-in is set in bold (the heavy title faces)
};

// fontStandIns is the whole table, in the order the engine's configuration lists it.
std::span<const FontStandIn> fontStandIns();

// standInFor returns the entry for a face name, or null for a face the engine does not replace.
const FontStandIn* standInFor(std::string_view family);

// FaceSubstitute is a face the document uses that is not installed, with what shows instead.
struct FaceSubstitute {
  std::string face;           // 方正小标宋简体
  std::string standIn;        // "Noto Serif CJK SC 粗体"
  bool standInInstalled = false;
};

// FontInstalled tells whether a font family of that exact name is installed.
using FontInstalled = std::function<bool(const std::string& family)>;

// faceSubstitutes lists those faces that have a stand-in and are not installed, each once: the
// title faces (those with a bold stand-in) first, the others in the order of faces.
std::vector<FaceSubstitute> faceSubstitutes(const std::vector<std::string>& faces,
                                            const FontInstalled& installed);

// kTitleFace is the face of the red-header templates' titles and marks.
inline constexpr const char* kTitleFace = "方正小标宋简体";

// templateSubstitutes is faceSubstitutes for the faces of the catalogue template with this ID
// (templateFaces, with the heading faces while the system configuration sets headings in
// them); for an empty ID or a template that cannot be read, for the title face alone.
std::vector<FaceSubstitute> templateSubstitutes(const std::string& templateID,
                                                const FontInstalled& installed);

// substituteNotice is the sentence for the list: "未安装：方正小标宋简体、仿宋，预览以
// Noto Serif CJK SC 粗体、Noto Serif CJK SC 代替" when every stand-in is installed;
// "缺少「方正小标宋简体」「楷体」字体，请安装后重新预览" naming the faces whose stand-in is
// missing too (error then true); "" for an empty list.
std::string substituteNotice(const std::vector<FaceSubstitute>& subs, bool& error);

// fontFamilyInstalled asks fontconfig whether an installed font has exactly this family name;
// the substitutions fontconfig would make do not count. Any failure gives false.
bool fontFamilyInstalled(const std::string& family);

}  // namespace kestrin
