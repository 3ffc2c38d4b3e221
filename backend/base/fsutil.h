// fsutil.h — files, folders and temporary folders.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "backend/base/error.h"

namespace kestrin {

// readFile reads the whole file at path into out. It fails when the file cannot be opened or
// read, or when it is larger than maxBytes (the message then says the file is too large).
Error readFile(const std::string& path, std::string& out, size_t maxBytes = size_t(-1));

// readRegularFile is readFile for a document the user names: anything but a regular file (a
// FIFO, a device, a socket, a folder) is refused without waiting on it and before a byte is
// read.
Error readRegularFile(const std::string& path, std::string& out, size_t maxBytes);

// writeFile creates or truncates the file at path and writes bytes to it with the given mode.
Error writeFile(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// writeFileAtomic writes bytes to a short-named temporary file in path's folder, flushes it to disk and
// renames it over path, so a crash or a full disk leaves either the old or the new file.
// On failure the temporary file is removed and the old file stays as it was.
Error writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// writeFileNew writes bytes to a new file at path as writeFileAtomic does, but never replaces
// anything already there, not even a file that appears while it writes: it then fails with
// "文件 PATH 已存在" and sets existed. No half-written file is ever left at path.
Error writeFileNew(const std::string& path, std::string_view bytes, bool& existed,
                   unsigned mode = 0644);

// writeFileIntoFolder writes bytes as the file `name` inside the folder dir, atomically as
// writeFileAtomic does. The folder is created (mode 0755) when missing and is opened without
// following a link: a link at dir fails. Without replace a file already there is never
// replaced, not even one that appears while the bytes are written: it then fails with
// "文件 PATH 已存在" and sets existed. With replace whatever entry has that name is replaced
// by the new file; a link there is replaced itself, never followed; a folder is not replaced.
Error writeFileIntoFolder(const std::string& dir, const std::string& name, std::string_view bytes,
                          bool replace, bool& existed, unsigned mode = 0644);

// copyFile copies the file at src to dst without ever leaving dst half written: the bytes go
// to a temporary file in dst's folder, are flushed to disk and then renamed over dst. A file
// already at dst keeps its permissions and is left untouched when anything fails; the
// temporary file is removed then. A link at dst is followed, so its target gets the copy.
Error copyFile(const std::string& src, const std::string& dst);

// makeDirs creates path with every missing parent (mode 0755); an existing folder is fine and
// keeps its mode.
Error makeDirs(const std::string& path);

// makeTempDir creates a new private folder in the system's temporary folder whose name is
// prefix, this process's id and random characters (as in "ks-export-4711-Ab12Cd") and stores
// its path in out. The folder counts as one of this run's until removeAll removes it.
Error makeTempDir(const std::string& prefix, std::string& out);

// makeTempDirIn is makeTempDir with the folder made inside parent instead of the system's
// temporary folder.
Error makeTempDirIn(const std::string& parent, const std::string& prefix, std::string& out);

// makeTempFile creates a new empty file, readable only by the user, in the system's temporary
// folder; its name is prefix, this process's id, random characters and suffix (as in
// "src-4711-Ab12Cd0123.doc"). It stores the file's path in out. The file counts as one of
// this run's until removeAll removes it.
Error makeTempFile(const std::string& prefix, const std::string& suffix, std::string& out);

// removeAll removes path and everything below it; a missing path is not an error.
void removeAll(const std::string& path);

// removeTempsOfThisRun removes every temporary folder and file of this run that is still
// there, those kept for examination included. The program calls it when it ends, also when
// a signal ends it.
void removeTempsOfThisRun();

// removeStaleTemps removes from the system's temporary folder what earlier runs left behind
// when they were killed: the user's own folders "ks-*" and files "src-*.doc" whose name holds
// the id of a process that no longer runs. The program calls it when it starts.
void removeStaleTemps();

// RemoveOnExit removes path and everything below it when it goes out of scope, on every
// return path, unless keep has been set.
struct RemoveOnExit {
  std::string path;
  bool keep = false;
  ~RemoveOnExit() {
    if (!keep) removeAll(path);
  }
};

// pathExists reports whether any file-system entry exists at path.
bool pathExists(const std::string& path);

// isDirectory reports whether path names a folder (following links).
bool isDirectory(const std::string& path);

// joinPath joins two path pieces with one "/".
std::string joinPath(const std::string& a, const std::string& b);

// baseName returns the last piece of path ("a/b.docx" gives "b.docx").
std::string baseName(const std::string& path);

// lowerExtension returns the extension of path's last piece, dot included, with Latin
// letters in lower case ("a/报告.DOCX" gives ".docx"); "" when that piece has no dot. Both
// "/" and "\" separate pieces, since names may come from either kind of system.
std::string lowerExtension(const std::string& path);

// executablePath returns the running program's own path, or "" when it cannot be found.
std::string executablePath();

// systemError returns "what: reason" for the errno value err, e.g. "打开文件 a.txt 失败: ...".
Error systemError(const std::string& what, int err);

}  // namespace kestrin
