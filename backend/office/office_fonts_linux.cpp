// Official documents name Windows fonts (仿宋_GB2312, 方正小标宋简体, 黑体, …) that a Linux
// machine does not have. Left alone, LibreOffice falls back to a sans face and the preview
// stops looking like an official document; the engine therefore runs with a fontconfig
// configuration that puts the nearest Noto CJK face in their place. LibreOffice uses a font
// it finds by name and asks fontconfig only for the ones it lacks, so an installed original
// still wins.
#include "backend/office/office_linux.h"

namespace kestrin {

namespace {

struct StandIn {
  const char* family;
  const char* face;
  bool bold;
};

constexpr const char* kSerif = "Noto Serif CJK SC";
constexpr const char* kSans = "Noto Sans CJK SC";

// Song and Fangsong styles read best in the serif face; Kai has no Noto counterpart and the
// serif face is the closest; the heavy title face (小标宋) is the serif face in bold; Hei and
// the YaHei/DengXian UI faces are sans.
constexpr StandIn kStandIns[] = {
    {"仿宋", kSerif, false},          {"仿宋_GB2312", kSerif, false},
    {"FangSong", kSerif, false},      {"FangSong_GB2312", kSerif, false},
    {"方正仿宋_GBK", kSerif, false},  {"方正仿宋简体", kSerif, false},
    {"华文仿宋", kSerif, false},      {"STFangsong", kSerif, false},
    {"宋体", kSerif, false},          {"SimSun", kSerif, false},
    {"新宋体", kSerif, false},        {"NSimSun", kSerif, false},
    {"华文宋体", kSerif, false},      {"STSong", kSerif, false},
    {"方正书宋_GBK", kSerif, false},  {"方正书宋简体", kSerif, false},
    {"楷体", kSerif, false},          {"楷体_GB2312", kSerif, false},
    {"KaiTi", kSerif, false},         {"KaiTi_GB2312", kSerif, false},
    {"方正楷体_GBK", kSerif, false},  {"方正楷体简体", kSerif, false},
    {"华文楷体", kSerif, false},      {"STKaiti", kSerif, false},
    {"方正小标宋简体", kSerif, true}, {"方正小标宋_GBK", kSerif, true},
    {"方正小标宋体", kSerif, true},   {"小标宋", kSerif, true},
    {"华文中宋", kSerif, true},       {"STZhongsong", kSerif, true},
    {"黑体", kSans, false},           {"SimHei", kSans, false},
    {"方正黑体_GBK", kSans, false},   {"方正黑体简体", kSans, false},
    {"华文黑体", kSans, false},       {"STHeiti", kSans, false},
    {"微软雅黑", kSans, false},       {"Microsoft YaHei", kSans, false},
    {"等线", kSans, false},           {"DengXian", kSans, false},
};

std::string buildConfig() {
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
      "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n";
  for (const StandIn& s : kStandIns) {
    xml += "  <match target=\"pattern\">\n"
           "    <test name=\"family\" qual=\"any\"><string>";
    xml += s.family;
    xml += "</string></test>\n"
           "    <edit name=\"family\" mode=\"assign\" binding=\"strong\"><string>";
    xml += s.face;
    xml += "</string></edit>\n";
    if (s.bold)
      xml += "    <edit name=\"weight\" mode=\"assign\" binding=\"strong\"><const>bold</const></edit>\n";
    xml += "  </match>\n";
  }
  xml += "</fontconfig>\n";
  return xml;
}

}  // namespace

const std::string& officeFontConfig() {
  static const std::string config = buildConfig();
  return config;
}

}  // namespace kestrin
