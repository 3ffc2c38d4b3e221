#include "app/platform/fontcheck_linux.h"

#include <QString>

#include "backend/base/textutil.h"
#include "backend/office/font_standins.h"

namespace kestrin {

namespace {

// The Windows font query holds a face name of at most 31 UTF-16 units plus its terminating
// zero; longer names are refused the same way on every platform.
constexpr int kMaxFaceUnits = 31;

}  // namespace

bool isFontInstalled(const std::string& face) {
  if (face.empty() || toValidUTF8(face) != face) return false;
  if (QString::fromStdString(face).size() > kMaxFaceUnits) return false;
  return fontFamilyInstalled(face);
}

}  // namespace kestrin
