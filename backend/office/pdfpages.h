// pdfpages.h — PDF pages as pixels: the step that turns the office engine's layout into
// page images.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "backend/base/error.h"
#include "backend/base/pngio.h"

namespace poppler {
class page;
}

namespace kestrin {

// kPageDPI is the resolution of page images; kMaxPageSide caps either side of one image.
inline constexpr double kPageDPI = 200;
inline constexpr int kMaxPageSide = 8192;

// renderPDFPage draws the page over white at dpi into an RGBA image (alpha 255). When a side
// would exceed kMaxPageSide the resolution is lowered so that the longer side is
// kMaxPageSide, keeping the aspect ratio. An A4 page at 200 DPI is 1654 × 2339 pixels.
Error renderPDFPage(const poppler::page& page, double dpi, RGBAImage& out);

// PageSink receives the page with the 0-based index of count pages as soon as it is drawn.
// It may be called from several threads at once, once for each page, in no fixed order; a
// failure it returns stops the pages not begun yet.
using PageSink = std::function<Error(int index, int count, RGBAImage&& page)>;

// drawPDFPages draws every page of the PDF held in pdf at kPageDPI over white and hands each
// to sink. The pages are shared out over the machine's cores, the first page first, so that
// it comes soonest. It returns the failure of the lowest page that failed: a drawing failure
// as "第 %d 页渲染失败: …", a failure of the sink as it is.
Error drawPDFPages(const std::string& pdf, const PageSink& sink);

// writePDFPagePNGs renders every page of the PDF held in pdf at kPageDPI and writes it to
// dir as "page-001.png", "page-002.png", … (mode 0644), appending each path to pages.
// Pages written before a failure stay in dir.
Error writePDFPagePNGs(const std::string& pdf, const std::string& dir,
                       std::vector<std::string>& pages);

}  // namespace kestrin
