// ui_preview.h — the preview panel of the right column: the toolbar with the status, the page
// count, the missing-font notice and the export buttons, and the list of rendered pages, which
// the user zooms with Ctrl and the wheel and pans sideways by dragging.
#pragma once
#include <QImage>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QScrollBar;

namespace kestrin {

struct AppState;
class Button;
class ElidedLabel;
class LinkButton;

inline constexpr float kZoomMin = 0.3f;
inline constexpr float kZoomMax = 4.0f;
inline constexpr float kZoomStep = 1.1f;

// clampZoom limits a zoom factor to 0.3 … 4.0.
float clampZoom(float zoom);

// PageGeometry is where one page sits in its list element: the sheet's left edge and the size
// of the page image on screen (the frame adds a pixel on every side).
struct PageGeometry {
  bool empty = true;  // the page has no area; the element takes no space
  int x = 0;
  int tw = 0;
  int th = 0;
};

// previewPageGeometry lays out one page of pageW × pageH pixels in an element elementW wide at
// this zoom. A page wider than the element is shifted by offsetX, which is first clamped to the
// pan range (and written back); a narrower page is centred and offsetX left alone.
PageGeometry previewPageGeometry(int pageW, int pageH, int elementW, float zoom, int& offsetX);

// previewHeightEstimate is the height the page list expects for these pages: per page its
// label allowance of 19 dp, the page's height at this width and zoom and its 2 px frame.
int previewHeightEstimate(const std::vector<QImage>& pages, int width, float zoom);

// previewTopSpacer is the empty space put above the pages so that a document shorter than the
// list sits vertically centred; 0 when it is not shorter.
int previewTopSpacer(int estimate, int height);

// PreviewPointerEvent is one pointer event of the page list area, as the frame receives it.
struct PreviewPointerEvent {
  enum Kind { Press, Drag, Release, Cancel, Scroll };
  Kind kind = Press;
  float x = 0;            // pointer x in pixels
  float y = 0;            // pointer y in pixels (a zoom step keeps this point in place)
  bool mouse = true;      // from a mouse, not a touch screen
  bool primary = false;   // the primary button is held
  bool ctrl = false;      // Ctrl is held
  float scrollY = 0;      // vertical scroll amount; positive scrolls down
};

// zoomText is the zoom level as the toolbar shows it, such as "120%".
QString zoomText(float zoom);

// previewCustomEvents applies the page list's pointer events to the state: a primary-button
// press starts a pan, drags move previewOffsetX, release or cancel end it, and Ctrl with the
// wheel zooms by 1.1 a step (down zooms in) within 0.3 … 4.0, dropping the scaled pages.
void previewCustomEvents(AppState& st, const std::vector<PreviewPointerEvent>& events);

class PreviewBody;

// PreviewPanel is the right column (`rightColumn`): toolbar and page list, kept in line with
// the state by sync.
class PreviewPanel : public QWidget {
 public:
  PreviewPanel(AppState& st, std::function<void()> requestFrame, QWidget* parent = nullptr);
  // sync is the panel's render pass.
  void sync();
  Button* exportWordButton() const { return export_; }
  Button* exportPDFButton() const { return pdf_; }
  Button* exportOFDButton() const { return ofd_; }
  PreviewBody* body() const { return body_; }
  QLabel* statusLabel() const { return status_; }
  // The outcome line's links after an export: the file, and the folder it is in.
  LinkButton* openFileLink() const { return openFile_; }
  LinkButton* openFolderLink() const { return openFolder_; }
  QLabel* pageCountLabel() const { return count_; }
  QLabel* zoomLabel() const { return zoom_; }
  ElidedLabel* fontNotice() const { return font_; }
  ElidedLabel* layoutWarnings() const { return warn_; }

 protected:
  // Ctrl+0 anywhere in the window, while no dialog lies over it, returns the zoom to 100%.
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  AppState& st_;
  QLabel* status_;
  LinkButton* openFile_;
  LinkButton* openFolder_;
  QLabel* count_;
  QLabel* zoom_;
  ElidedLabel* font_;
  ElidedLabel* warn_;
  Button* export_;
  Button* pdf_;
  Button* ofd_;
  PreviewBody* body_;
};

// PreviewBody is the grey page area: the empty-state text, or the scrolling list of pages.
class PreviewBody : public QWidget {
 public:
  PreviewBody(AppState& st, std::function<void()> requestFrame, QWidget* parent = nullptr);
  void sync();
  // contentRect is the list area inside the body's 12 dp / 16 dp inset.
  QRect contentRect() const;
  QLabel* emptyLabel() const { return empty_; }
  QScrollBar* scrollBar() const { return bar_; }
  // pageRect is where page i's image lies in the body, or an empty rect when it is not laid out.
  QRect pageRect(size_t i) const;
  // scaledCopyReady reports whether page i is drawn from its scaled copy; otherwise it is drawn
  // from the page image itself until the copy is ready.
  bool scaledCopyReady(size_t i) const;
  // resetZoom returns the zoom to 100% at the next frame, keeping the centre of the view.
  void resetZoom();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  bool event(QEvent*) override;

 private:
  struct Item {
    int y = 0;       // top of the element in list coordinates
    int height = 0;  // sheet, label and their gaps
    PageGeometry geo;
  };
  // ZoomAnchor is a point of the document held in place across a zoom step: a page and the
  // fraction of its image, and where in the list area the point is to stay.
  struct ZoomAnchor {
    bool valid = false;
    size_t page = 0;
    float fx = 0, fy = 0;
    QPointF at;
  };
  void queue(const PreviewPointerEvent& e);
  void layoutItems(int W, int H);
  ZoomAnchor anchorAt(QPointF at) const;
  void keepAnchor(const ZoomAnchor& a, int W, int H);
  // requestScaled tells the state which page parts the view wants scaled.
  void requestScaled();
  int scaleTarget() const;
  QRect deviceViewport() const;
  QRect devicePageRect(size_t i, int target) const;

  AppState& st_;
  std::function<void()> requestFrame_;
  QLabel* empty_;
  QScrollBar* bar_;
  std::vector<PreviewPointerEvent> pending_;
  std::vector<Item> items_;
  int labelHeight_ = 0;
  bool resetZoom_ = false;
};

}  // namespace kestrin
