// embedded.h — the built-in files that the executables carry.
#pragma once
#include <span>
#include <string_view>

namespace kestrin {

// EmbeddedFile is one entry of the built-in set: a folder, or a file with its bytes.
// path starts with "data", as in "data/fill_templates/02.函件.docx".
struct EmbeddedFile {
  const char* path;
  bool isDir;
  std::string_view bytes;
};

// builtinFiles returns the built-in set in copy order: "data" first, then depth first
// with the names of each folder in ascending byte order. It is defined by the generated
// source that every executable links.
std::span<const EmbeddedFile> builtinFiles();

}  // namespace kestrin
