// preview_scale.h — the scaled pages of the preview panel: which parts of which pages the view
// wants, worked out from where the pages lie and what is on screen. The scaling itself runs on
// a background task (AppState::ensureScaled); until a page's copy is ready the panel draws the
// page straight from its image, so a zoom step or a scroll never shows a blank sheet.
#pragma once
#include <vector>

#include <QImage>
#include <QRect>
#include <QSize>

#include "app/state/preview_cache.h"

namespace kestrin {

// previewScaleTarget is the width of a scaled page in a list avail device pixels wide at this
// zoom: avail × zoom in single precision, truncated, at least 1.
int previewScaleTarget(int avail, float zoom);

// previewScaledSize is the size of page scaled to width target: its height is target ÷ page
// width × page height in single precision, truncated, at least 1. A page without area gives an
// empty size.
QSize previewScaledSize(const QImage& page, int target);

// previewScaleNeeds works out what the view wants scaled. pages holds where each page's image
// lies in the list (device pixels; an empty rect for a page without area), viewport the part of
// the list on screen, screen the size of the screen in device pixels. Wanted are the pages on
// screen and one either side; of each, the part inside a window as large as the screen (never
// smaller than the view) centred on the view, and for a page off screen the window moved to its
// nearest edge. A copy serves as long as it covers what is on screen plus half the room that the
// window leaves on each side; past that, the next part is scaled ahead of the scroll.
std::vector<PageNeed> previewScaleNeeds(const std::vector<QRect>& pages, const QRect& viewport,
                                        const QSize& screen);

}  // namespace kestrin
