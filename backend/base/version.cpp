#include "backend/base/version.h"

namespace kestrin {

std::string programVersionText() {
  std::string text = programVersion();
  if (*programBuild()) text += std::string(" (git ") + programBuild() + ")";
  return text;
}

const char* programLicenceText() {
  return "许可证 / License: GPL-3.0-or-later <https://www.gnu.org/licenses/gpl-3.0.html>\n"
         "本程序是自由软件：可以自由修改和再发布；在法律允许的范围内不提供任何担保。\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace kestrin
