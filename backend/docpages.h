// docpages.h — renders the pages of a .docx file to PNG images.
#pragma once
#include <string>

#include "backend/error.h"

namespace kestrin {

// RenderDocxPagePNGs writes one image "page-001.png", "page-002.png", … per page of the
// document at docxPath into the existing folder dir.
Error RenderDocxPagePNGs(const std::string& docxPath, const std::string& dir);

}  // namespace kestrin
