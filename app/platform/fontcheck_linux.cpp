#include "app/platform/fontcheck_linux.h"

#include <fontconfig/fontconfig.h>

#include <QString>

#include "backend/base/textutil.h"

namespace kestrin {

namespace {

// The Windows font query holds a face name of at most 31 UTF-16 units plus its terminating
// zero; longer names are refused the same way on every platform.
constexpr int kMaxFaceUnits = 31;

}  // namespace

bool isFontInstalled(const std::string& face) {
  if (face.empty() || toValidUTF8(face) != face) return false;
  if (QString::fromStdString(face).size() > kMaxFaceUnits) return false;

  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return false;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  bool found = false;
  if (pattern && objects &&
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()))) {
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
