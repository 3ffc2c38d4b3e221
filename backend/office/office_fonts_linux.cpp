// Official documents name Windows fonts (仿宋_GB2312, 方正小标宋简体, 黑体, …) that a Linux
// machine does not have. Left alone, LibreOffice falls back to a sans face and the preview
// stops looking like an official document; the engine therefore runs with a fontconfig
// configuration that puts the faces of font_standins in their place. LibreOffice uses a font it
// finds by name and asks fontconfig only for the ones it lacks, so an installed original still
// wins.
#include "backend/office/font_standins.h"
#include "backend/office/office_linux.h"

namespace kestrin {

namespace {

std::string buildConfig() {
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
      "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n";
  for (const FontStandIn& s : fontStandIns()) {
    xml += "  <match target=\"pattern\">\n"
           "    <test name=\"family\" qual=\"any\"><string>";
    xml.append(s.family);
    xml += "</string></test>\n"
           "    <edit name=\"family\" mode=\"assign\" binding=\"strong\"><string>";
    xml.append(s.face);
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
