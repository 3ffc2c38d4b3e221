// file_opener.h — opening a file with the desktop's default program, or a folder in its file
// manager.
#pragma once
#include <string>

namespace kestrin {

// openFileURL hands a file:// link to the desktop without waiting for it: a file opens in its
// default program, a folder in the file manager. A link of any other kind, or one naming
// another computer, is refused and logged. Failures are ignored.
void openFileURL(const std::string& url);

}  // namespace kestrin
