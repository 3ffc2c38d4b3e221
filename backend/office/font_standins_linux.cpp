// Official documents name Windows fonts (仿宋_GB2312, 方正小标宋简体, 黑体, …) that a Linux
// machine does not have; the engine's fontconfig configuration (office_fonts_linux) puts the
// faces of this table in their place, and the window and `kestrin check` name them.
#include "backend/office/font_standins.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

#include "backend/templates/heading_switch.h"
#include "backend/templates/template_faces.h"
#include "backend/templates/templates.h"

namespace kestrin {

namespace {

constexpr std::string_view kSerif = "Noto Serif CJK SC";
constexpr std::string_view kSans = "Noto Sans CJK SC";
constexpr std::string_view kKai = "AR PL UKai CN";

// Song and Fangsong styles read best in the serif face; Kai in the Kai face of
// fonts-arphic-ukai (its simplified-Chinese forms); the heavy title face (小标宋) is the serif
// face in bold; Hei and the YaHei/DengXian UI faces are sans.
constexpr FontStandIn kStandIns[] = {
    {"仿宋", kSerif, false},          {"仿宋_GB2312", kSerif, false},
    {"FangSong", kSerif, false},      {"FangSong_GB2312", kSerif, false},
    {"方正仿宋_GBK", kSerif, false},  {"方正仿宋简体", kSerif, false},
    {"华文仿宋", kSerif, false},      {"STFangsong", kSerif, false},
    {"宋体", kSerif, false},          {"SimSun", kSerif, false},
    {"新宋体", kSerif, false},        {"NSimSun", kSerif, false},
    {"华文宋体", kSerif, false},      {"STSong", kSerif, false},
    {"方正书宋_GBK", kSerif, false},  {"方正书宋简体", kSerif, false},
    {"楷体", kKai, false},            {"楷体_GB2312", kKai, false},
    {"KaiTi", kKai, false},           {"KaiTi_GB2312", kKai, false},
    {"方正楷体_GBK", kKai, false},    {"方正楷体简体", kKai, false},
    {"华文楷体", kKai, false},        {"STKaiti", kKai, false},
    {"方正小标宋简体", kSerif, true}, {"方正小标宋_GBK", kSerif, true},
    {"方正小标宋体", kSerif, true},   {"小标宋", kSerif, true},
    {"华文中宋", kSerif, true},       {"STZhongsong", kSerif, true},
    {"黑体", kSans, false},           {"SimHei", kSans, false},
    {"方正黑体_GBK", kSans, false},   {"方正黑体简体", kSans, false},
    {"华文黑体", kSans, false},       {"STHeiti", kSans, false},
    {"微软雅黑", kSans, false},       {"Microsoft YaHei", kSans, false},
    {"等线", kSans, false},           {"DengXian", kSans, false},
};

}  // namespace

std::span<const FontStandIn> fontStandIns() { return kStandIns; }

const FontStandIn* standInFor(std::string_view family) {
  for (const FontStandIn& s : kStandIns)
    if (s.family == family) return &s;
  return nullptr;
}

std::vector<FaceSubstitute> faceSubstitutes(const std::vector<std::string>& faces,
                                            const FontInstalled& installed) {
  std::vector<FaceSubstitute> out;
  for (const std::string& face : faces) {
    const FontStandIn* s = standInFor(face);
    if (!s || std::any_of(out.begin(), out.end(), [&](const FaceSubstitute& f) { return f.face == face; }))
      continue;
    if (installed && installed(face)) continue;
    FaceSubstitute sub{face, std::string(s->face), installed && installed(std::string(s->face))};
    if (s->bold) sub.standIn += " 粗体";
    out.push_back(std::move(sub));
  }
  // The title face leads: it is the one a reader misses first.
  std::stable_partition(out.begin(), out.end(),
                        [](const FaceSubstitute& f) { return standInFor(f.face)->bold; });
  return out;
}

std::vector<FaceSubstitute> templateSubstitutes(const std::string& templateID,
                                                const FontInstalled& installed) {
  std::vector<std::string> faces;
  std::string path;
  if (templateID.empty() || resolveFillTemplateFile(templateID, path) ||
      templateFaces(path, headingFacesEnabled(), faces) || faces.empty())
    faces = {kTitleFace};
  return faceSubstitutes(faces, installed);
}

std::string substituteNotice(const std::vector<FaceSubstitute>& subs, bool& error) {
  error = false;
  std::string lacking;
  for (const FaceSubstitute& s : subs)
    if (!s.standInInstalled) lacking += "「" + s.face + "」";
  if (!lacking.empty()) {
    error = true;
    return "缺少" + lacking + "字体，请安装后重新预览";
  }
  if (subs.empty()) return "";
  std::string faces, standIns;
  for (const FaceSubstitute& s : subs) {
    faces += (faces.empty() ? "" : "、") + s.face;
    standIns += (standIns.empty() ? "" : "、") + s.standIn;
  }
  return "未安装：" + faces + "，预览以 " + standIns + " 代替";
}

bool fontFamilyInstalled(const std::string& family) {
  if (family.empty()) return false;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return false;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  bool found = false;
  if (pattern && objects &&
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()))) {
    // FcFontList matches the family against the fonts' own names only, so a face that
    // fontconfig merely substitutes (an alias) is not reported as installed.
    if (FcFontSet* set = FcFontList(config, pattern, objects)) {
      found = set->nfont > 0;
      FcFontSetDestroy(set);
    }
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return found;
}

}  // namespace kestrin
