#include "backend/ofd/ofd_device.h"

#include <algorithm>
#include <cmath>

namespace kestrin::ofd {

RGB fillColor(GfxState* st) {
  GfxRGB rgb;
  st->getFillRGB(&rgb);
  return {colToByte(rgb.r), colToByte(rgb.g), colToByte(rgb.b),
          int(std::lround(std::clamp(st->getFillOpacity(), 0.0, 1.0) * 255))};
}

RGB strokeColor(GfxState* st) {
  GfxRGB rgb;
  st->getStrokeRGB(&rgb);
  return {colToByte(rgb.r), colToByte(rgb.g), colToByte(rgb.b),
          int(std::lround(std::clamp(st->getStrokeOpacity(), 0.0, 1.0) * 255))};
}

bool OfdDev::aborted() {
  if (error) return true;
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (elapsed > limits_.seconds)
    error = Error::New("转换超时 (" + std::to_string(int(limits_.seconds)) + " 秒)");
  return bool(error);
}

void OfdDev::startPage(int, GfxState* state, XRef*) {
  pageW_ = state->getPageWidth() * kMM;
  pageH_ = state->getPageHeight() * kMM;
  page_ = {0, 0, pageW_, pageH_};
  objects_ = 0;
  content_.clear();
  pageImage_.reset();
  pageID_ = newID();
  layerID_ = newID();
}

void OfdDev::endPage() {
  if (span_.open) finishSpan();  // a span the page leaves open ends with it
  flushText();
}

std::string OfdDev::pageXML(double docW, double docH) const {
  std::string s = std::string(kXMLHead) + "<ofd:Page xmlns:ofd=\"" + kNS + "\">";
  if (std::fabs(docW - pageW_) > 0.005 || std::fabs(docH - pageH_) > 0.005)
    s += "<ofd:Area><ofd:PhysicalBox>0 0 " + num(pageW_) + " " + num(pageH_) +
         "</ofd:PhysicalBox></ofd:Area>";
  s += "<ofd:Content><ofd:Layer ID=\"" + std::to_string(layerID_) + "\" Type=\"Body\">";
  s += content_;
  s += "</ofd:Layer></ofd:Content></ofd:Page>\n";
  return s;
}

Box OfdDev::clipBox(GfxState* st) const {
  double x0, y0, x1, y1;
  st->getClipBBox(&x0, &y0, &x1, &y1);
  Box b{std::min(x0, x1) * kMM, std::min(y0, y1) * kMM, std::max(x0, x1) * kMM,
        std::max(y0, y1) * kMM};
  return b.intersect({-1, -1, pageW_ + 1, pageH_ + 1});
}

bool OfdDev::countObject() {
  if (++objects_ > limits_.maxObjectsPerPage) {
    error = Error::New("第 " + std::to_string(pageIndex_ + 1) + " 页的图形对象超过上限 (" +
                       std::to_string(limits_.maxObjectsPerPage) + ")");
    return false;
  }
  return true;
}

bool abortCheck(void* dev) { return static_cast<OfdDev*>(dev)->aborted(); }

}  // namespace kestrin::ofd
