// child_roles.h — the roles that every executable of the program plays for itself when it
// starts itself: the office engine ("--as-office-engine PROGRAM_DIR") and the preview renderer
// ("--as-preview-renderer DOCX DIR"). In a role it does that one job and exits.
#pragma once

namespace kestrin {

// runChildRole runs the role that argv names and stores its exit code in exitCode. It returns
// false, and does nothing, when argv names no role: the program then goes on as itself.
bool runChildRole(int argc, char** argv, int& exitCode);

}  // namespace kestrin
