// renderer_mode.h — the preview renderer mode: both executables, started with
// "--as-preview-renderer DOCX DIR", render one document into page images and exit.
#pragma once
#include <string>
#include <vector>

#include "backend/base/error.h"

namespace kestrin {

// runAsPreviewRenderer renders args[0] (a .docx) into the folder args[1] and returns the
// process exit code: 0 success, 1 failure with the reason in "error.txt", 2 too few
// arguments (nothing written). Arguments after the first two are ignored.
int runAsPreviewRenderer(const std::vector<std::string>& args);

// writePreviewError writes the error's message, exactly, to dir/error.txt (mode 0644),
// replacing an older one. A failure to write is ignored.
void writePreviewError(const std::string& dir, const Error& err);

}  // namespace kestrin
