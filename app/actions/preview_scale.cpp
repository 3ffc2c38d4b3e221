// The scaled page cache of the preview panel: what the view wants, and the background task that
// scales it. The interface thread only compares rectangles and hands shared page images over.
#include "app/actions/preview_scale.h"

#include <algorithm>
#include <utility>

#include "app/actions/page_images.h"
#include "app/state/model.h"

namespace kestrin {

int previewScaleTarget(int avail, float zoom) {
  return std::max(1, static_cast<int>(static_cast<float>(avail) * zoom));
}

QSize previewScaledSize(const QImage& page, int target) {
  if (page.width() <= 0 || page.height() <= 0) return {};
  const int height = std::max(
      1, static_cast<int>(float(target) / float(page.width()) * float(page.height())));
  return {target, height};
}

namespace {

bool overlapsVertically(const QRect& a, const QRect& b) {
  return a.top() <= b.bottom() && a.bottom() >= b.top();
}

// moveOnto shifts window, keeping its size, until it overlaps page: a window past the page's
// end lines up with that end.
QRect moveOnto(QRect window, const QRect& page) {
  if (window.bottom() < page.top()) window.moveTop(page.top());
  else if (window.top() > page.bottom()) window.moveBottom(page.bottom());
  if (window.right() < page.left()) window.moveLeft(page.left());
  else if (window.left() > page.right()) window.moveRight(page.right());
  return window;
}

}  // namespace

std::vector<PageNeed> previewScaleNeeds(const std::vector<QRect>& pages, const QRect& viewport,
                                        const QSize& screen) {
  std::vector<PageNeed> out;
  if (viewport.isEmpty()) return out;
  const int roomW = std::max(0, screen.width() - viewport.width());
  const int roomH = std::max(0, screen.height() - viewport.height());
  const QRect window = viewport.adjusted(-roomW / 2, -roomH / 2, roomW - roomW / 2,
                                         roomH - roomH / 2);
  const QRect margin = viewport.adjusted(-roomW / 4, -roomH / 4, roomW / 4, roomH / 4);

  const int n = static_cast<int>(pages.size());
  int first = -1, last = -1;
  for (int i = 0; i < n; ++i) {
    if (pages[i].isEmpty() || !overlapsVertically(pages[i], viewport)) continue;
    if (first < 0) first = i;
    last = i;
  }
  if (first < 0) {
    // The view shows only the gaps between pages: the nearest page stands in.
    int best = -1, bestDistance = 0;
    for (int i = 0; i < n; ++i) {
      if (pages[i].isEmpty()) continue;
      const int d = pages[i].top() > viewport.bottom() ? pages[i].top() - viewport.bottom()
                                                        : viewport.top() - pages[i].bottom();
      if (best < 0 || d < bestDistance) best = i, bestDistance = d;
    }
    if (best < 0) return out;
    first = last = best;
  }
  // One page either side, skipping pages without area.
  int lo = first, hi = last;
  for (int i = first - 1; i >= 0; --i)
    if (!pages[i].isEmpty()) {
      lo = i;
      break;
    }
  for (int i = last + 1; i < n; ++i)
    if (!pages[i].isEmpty()) {
      hi = i;
      break;
    }

  for (int i = lo; i <= hi; ++i) {
    const QRect& r = pages[i];
    if (r.isEmpty()) continue;
    const QRect part = moveOnto(window, r).intersected(r);
    QRect cover = margin.intersected(r);
    if (cover.isEmpty()) {
      // A page off screen: its edge nearest the view is what a scroll shows first.
      const bool below = r.top() > viewport.bottom();
      cover = QRect(part.left(), below ? part.top() : part.bottom(), part.width(), 1);
    }
    PageNeed need;
    need.index = static_cast<size_t>(i);
    need.size = r.size();
    need.part = part.translated(-r.topLeft());
    need.cover = cover.translated(-r.topLeft());
    out.push_back(need);
  }
  return out;
}

void AppState::invalidateScaled() {
  checkUIThread("invalidateScaled");
  previewScaled.clear();
  scaledForTarget = scaledForAvail = scaledForN = 0;
  scaleEpoch->fetch_add(1);
}

namespace {

// ScaleTask is one part of one page to scale; the image is shared, not copied.
struct ScaleTask {
  size_t index;
  QImage page;
  QSize size;
  QRect part;
};

struct ScaleResult {
  size_t index;
  ScaledPage scaled;
};

}  // namespace

void AppState::ensureScaled(int avail, const std::vector<PageNeed>& needs) {
  checkUIThread("ensureScaled");
  if (previewPages.empty()) return;
  const int n = static_cast<int>(previewPages.size());
  const int target = previewScaleTarget(avail, previewZoom);
  if (target != scaledForTarget || avail != scaledForAvail || n != scaledForN) {
    invalidateScaled();
    scaledForTarget = target;
    scaledForAvail = avail;
    scaledForN = n;
  }
  previewScaled.resize(previewPages.size());

  // Copies of the pages out of view are let go: the cache holds no more than the view needs.
  std::vector<bool> wanted(previewPages.size(), false);
  for (const PageNeed& need : needs)
    if (need.index < wanted.size()) wanted[need.index] = true;
  for (size_t i = 0; i < previewScaled.size(); ++i)
    if (!wanted[i]) previewScaled[i] = ScaledPage();

  // A running task comes back with a frame, and that frame looks again.
  if (scaleRunning) return;
  std::vector<ScaleTask> tasks;
  for (const PageNeed& need : needs) {
    if (need.index >= previewPages.size() || need.part.isEmpty()) continue;
    if (previewScaled[need.index].serves(need)) continue;
    tasks.push_back({need.index, previewPages[need.index], need.size, need.part});
  }
  if (tasks.empty()) return;

  scaleRunning = true;
  auto epochs = scaleEpoch;
  const uint64_t epoch = epochs->load();
  auto queue = uiQueue;
  runInBackground([this, queue, epochs, epoch, tasks = std::move(tasks)]() mutable {
    std::vector<ScaleResult> done;
    for (ScaleTask& t : tasks) {
      // A zoom step or new pages made this work useless: stop early.
      if (epochs->load() != epoch) break;
      ScaledPage scaled;
      scaled.image = scaleImageBilinearPart(t.page, t.size.width(), t.size.height(), t.part);
      scaled.size = t.size;
      scaled.part = t.part;
      done.push_back({t.index, std::move(scaled)});
      t.page = QImage();
    }
    postUpdate(queue, [this, epochs, epoch, done = std::move(done)]() mutable {
      checkUIThread("scaled pages");
      scaleRunning = false;
      if (epochs->load() != epoch) return;
      for (ScaleResult& r : done)
        if (r.index < previewScaled.size()) previewScaled[r.index] = std::move(r.scaled);
    });
  });
}

}  // namespace kestrin
