// private_dirs.h — the program's own folders, opened, created and removed through directory
// descriptors without ever following a symbolic link: a link put where one of them should be
// is refused, and a removal deletes the link, never what it points at.
#pragma once
#include <string>

#include "backend/base/error.h"

namespace kestrin {

// openPrivateDir opens the folder name inside the folder parentFd (AT_FDCWD for the working
// directory; name is one piece, without "/"), creating it with mode 0700 when create is set
// and it is missing. It returns a close-on-exec descriptor of the folder, or -1 with err set
// when the entry is a link or anything but a folder, or belongs to another user. A folder
// of the user's own that others may enter gets mode 0700.
int openPrivateDir(int parentFd, const std::string& name, bool create, Error& err);

// openPrivateFile opens (and with flags holding O_CREAT, creates with mode 0600) the file
// name inside the folder dirFd with the given flags, O_NOFOLLOW and O_CLOEXEC added. It
// returns the descriptor, or -1 with err set when the entry is a link, not a regular file,
// has another name (a hard link) or belongs to another user. O_TRUNC empties it only after
// these checks.
int openPrivateFile(int dirFd, const std::string& name, int flags, Error& err);

// removeTreeAt removes the entry name inside the folder dirFd and, when it is a folder,
// everything below it. Links are removed, never followed; folders on another file system
// (mount points) and trees deeper than a few hundred levels are left in place. A missing
// entry is not an error; it reports whether the entry is gone.
bool removeTreeAt(int dirFd, const std::string& name);

// removeTree removes path as removeTreeAt does: the folders above its last piece are
// followed as they are, its last piece and everything below never.
bool removeTree(const std::string& path);

}  // namespace kestrin
