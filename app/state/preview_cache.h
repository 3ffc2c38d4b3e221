// preview_cache.h — the records of the scaled page cache: what the preview panel wants scaled
// and what it has. Sizes and positions are in device pixels of the scaled page.
#pragma once
#include <cstddef>

#include <QImage>
#include <QRect>
#include <QSize>

namespace kestrin {

// PageNeed is one page that the panel's view wants scaled: the size of the whole page at the
// current width and zoom, the part of it worth keeping (at most what the screen can show) and
// the part that a kept copy must cover to be used as it is.
struct PageNeed {
  size_t index = 0;
  QSize size;   // the whole scaled page
  QRect part;   // what to scale, inside (0, 0, size)
  QRect cover;  // what is on screen now or about to be; lies inside part
};

// ScaledPage is the scaled copy of one page, or of the part of it that the view wanted.
struct ScaledPage {
  QImage image;  // null when there is none
  QSize size;    // the whole scaled page that the image is a part of
  QRect part;    // where the image lies in the whole scaled page

  // serves reports whether this copy can be drawn as it is for need.
  bool serves(const PageNeed& need) const {
    return !image.isNull() && size == need.size && part.contains(need.cover);
  }
};

}  // namespace kestrin
