// datadir.h — where the data folder, the template folder and the configuration folder are.
#pragma once
#include <string>

namespace kestrin {

// userBaseDir returns the per-user base folder: APPDATA when it is set and not empty, else
// XDG_DATA_HOME when set and not empty, else ~/.local/share; "" when none can be told.
std::string userBaseDir();

// userDataDir returns userBaseDir()/kestrin-ui/data, the target of the built-in copy,
// or "" when there is no base folder.
std::string userDataDir();

// userCacheDir returns the per-user cache folder: XDG_CACHE_HOME when it is set and not
// empty, else ~/.cache (the home folder taken from HOME, else from the user database); ""
// when none can be told.
std::string userCacheDir();

// DataDir returns the first of these that exists: the user data folder, "data" beside the
// executable, "data" in the working directory; "" when none exists. Nothing is cached.
std::string DataDir();

// fillTemplatesDir returns DataDir()/fill_templates, or "" when there is no data folder.
std::string fillTemplatesDir();

// llmConfigDir returns DataDir(), or else "data" beside the executable whether it exists or
// not; "" only when the executable's own path is unknown.
std::string llmConfigDir();

}  // namespace kestrin
