// version.h — the program's version: the project's version number and the checkout it was
// built from.
#pragma once
#include <string>

namespace kestrin {

// programVersion returns the version number, such as "0.3.0".
const char* programVersion();

// programBuild returns what git said of the commit the program was built from ("a1b2c3d",
// "v0.3.0-4-ga1b2c3d"), or "" for a build outside a git checkout.
const char* programBuild();

// programVersionText returns the version number followed by " (git …)" when the build is
// known: "0.3.0 (git a1b2c3d)".
std::string programVersionText();

// programLicenceText returns the licence notice that --version prints under the version: the
// licence's name, where its text is, and that there is no warranty.
const char* programLicenceText();

}  // namespace kestrin
