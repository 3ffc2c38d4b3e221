// ui_overlays.h — the two layers that can lie over the main screen: the busy card, which
// neither dims nor blocks anything, and the hint that the office suite is missing, whose
// dimming lets clicks through to the screen underneath.
#pragma once
#include <QWidget>
#include <functional>
#include <string>

#include "app/ui/widgets.h"

namespace kestrin {

struct AppState;

// overlayDialogWidth is the width of a dialog that wants `preferred` dp in a window this wide:
// the preferred width, or the window's width less 32 dp when the window is narrower.
int overlayDialogWidth(int windowWidth, int preferred);

// paintDimmedDialog paints a dialog layer over the window: the dimming over all of layer and
// the dialog's box at dialog.
void paintDimmedDialog(QPainter& p, const QRect& layer, const QRect& dialog);

// BusyCard is the 160 × 76 dp card that says a long task is running. It takes no pointer
// input: the screen around and under it stays usable.
class BusyCard : public TextLayer {
 public:
  explicit BusyCard(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// WordHint is the dimming and dialog that explain how to install the office suite. Only its
// "知道了" button takes pointer input; every other click reaches the main screen.
class WordHint : public QWidget {
 public:
  WordHint(AppState& st, std::function<void()> requestFrame, QWidget* parent);
  Button* okButton() const { return ok_; }
  // dialogRect is where the dialog lies in the window (the overlay's parent).
  QRect dialogRect() const { return dialog_; }
  // place sizes the layer to its parent and positions the dialog and its button.
  void place();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Button* ok_;
  QRect dialog_;
};

// busyOverlay shows the busy card, centred in its parent, while st.busy is set.
void busyOverlay(BusyCard& card, const AppState& st);

// wordHintOverlay handles the clicks on "知道了" and shows the hint while st.showWordHint.
void wordHintOverlay(WordHint& hint, AppState& st);

}  // namespace kestrin
