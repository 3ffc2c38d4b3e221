#include "app/ui/main_window.h"

#include <QTimer>

#include "app/platform/window_bg_linux.h"
#include "app/platform/window_fit_linux.h"
#include "app/state/model.h"
#include "app/ui/ui_aisettings.h"
#include "app/ui/ui_batch.h"
#include "app/ui/ui_drop.h"
#include "app/ui/ui_main.h"
#include "app/ui/ui_overlays.h"
#include "app/ui/ui_promo.h"

namespace kestrin {

MainWindow::MainWindow() {
  setWindowTitle(QStringLiteral("墨衡"));
  resize(kDefaultWindowWidth, kDefaultWindowHeight);
}

MainWindow* createMainWindow() {
  auto* win = new MainWindow();
  if (screenFitsDefaultWindow()) win->show();
  else win->showMaximized();
  return win;
}

void MainWindow::attach(AppState& st) {
  st_ = &st;
  auto frame = [this] { requestFrame(); };
  screen_ = new MainScreen(st, frame, this);
  setCentralWidget(screen_);
  batch_ = new BatchDialog(st, frame, screen_);
  offer_ = new TemplateOfferDialog(st, frame, screen_);
  ai_ = new AIDialog(st, frame, screen_);
  dropHighlight_ = new DropHighlight(screen_);
  drop_ = new DropFilter(st, this, frame);
  drop_->setParent(this);
  st.win = this;
  st.requestRedraw = frame;
  runFrame();
}

void MainWindow::requestFrame() {
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    pending_ = false;
    runFrame();
  });
}

void MainWindow::runFrame() {
  if (!st_) return;
  // An action may open a modal dialog whose event loop asks for frames; they run after this
  // one, never inside it.
  if (inFrame_) {
    again_ = true;
    return;
  }
  inFrame_ = true;
  processAdClicks(*st_);
  layoutMain(*st_, *screen_);
  layoutBatch(*st_, *batch_);
  layoutDrop(*st_, *dropHighlight_, *offer_);
  if (st_->showAI) layoutAI(*st_, *ai_);
  else ai_->dismiss();
  // A Save of the dialog runs behind the busy card: the card lies over the dialog.
  if (st_->busy && st_->showAI) screen_->busyCard()->raise();
  if (st_->dropHover) dropHighlight_->raise();
  inFrame_ = false;
  if (again_) {
    again_ = false;
    requestFrame();
  }
}

void MainWindow::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // The native window exists once it is shown.
  applyWindowBgFixes(reinterpret_cast<void*>(winId()));
}

void MainWindow::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  requestFrame();
}

}  // namespace kestrin
