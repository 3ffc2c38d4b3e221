// fontcheck_linux.h — whether a font family is installed, asked of fontconfig.
#pragma once
#include <string>

namespace kestrin {

// isFontInstalled reports whether fontconfig knows an installed font whose family name is
// face exactly. Substitutions that fontconfig would make do not count. Names of 32 or more
// UTF-16 units, names that are not valid UTF-8 and any failure of fontconfig give false.
bool isFontInstalled(const std::string& face);

}  // namespace kestrin
