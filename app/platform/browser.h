// browser.h — opening a web link in the user's default browser.
#pragma once
#include <string>

namespace kestrin {

// openBrowserURL hands an http:// or https:// link to the desktop's default browser without
// waiting for it. An empty or blank link does nothing; a link of any other kind (a local
// file, a program, a script) is refused and logged, since the promotion content could
// otherwise make a click start something on this computer. Failures are ignored.
void openBrowserURL(const std::string& link);

}  // namespace kestrin
