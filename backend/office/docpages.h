// docpages.h — renders the pages of a .docx file to PNG images.
#pragma once
#include <string>
#include <vector>

#include "backend/base/error.h"

namespace kestrin {

// RenderDocxPagePNGs lays the document at docxPath out with the office engine (tracked
// changes shown as accepted) and writes one image per page at 200 DPI over white into the
// existing folder dir: "page-001.png", "page-002.png", … When pages is given, the paths of
// the written files are appended to it in page order. Pages written before a failure stay.
Error RenderDocxPagePNGs(const std::string& docxPath, const std::string& dir,
                         std::vector<std::string>* pages = nullptr);

// replacePageFiles makes pages (PNG bytes in page order) the page files of the existing
// folder dir: it writes them as "page-001.png", … into a hidden folder inside dir, each flushed
// to disk, then removes the old "page-*.png" of dir and moves the new ones in. When a page
// cannot be written (a full disk), dir keeps its old pages and nothing half-written is left.
// paths receives the new files' paths in page order. Other files of dir stay.
Error replacePageFiles(const std::string& dir, const std::vector<std::string>& pages,
                       std::vector<std::string>& paths);

}  // namespace kestrin
