// main_window.h — the program's one top-level window and its frame loop: every action and
// every drained update asks for a frame, and a frame brings the whole screen in line with
// AppState.
#pragma once
#include <QMainWindow>

namespace kestrin {

struct AppState;
class AIDialog;
class BatchDialog;
class DropFilter;
class DropHighlight;
class MainScreen;
class TemplateOfferDialog;

class MainWindow : public QMainWindow {
 public:
  MainWindow();

  // attach builds the window's content over st and has st ask this window for its frames.
  // The state must outlive the window's content.
  void attach(AppState& st);

  // requestFrame asks for a frame soon; requests made before it runs collapse into one.
  void requestFrame();

  // runFrame lays out one frame now: the promotion bar's clicks, the main screen, the batch
  // dialog while it is open, the template offer of a dropped file, while it is open the AI
  // settings dialog, and over everything the highlight of a file dragged over the window.
  void runFrame();

  MainScreen* screen() const { return screen_; }
  AIDialog* aiDialog() const { return ai_; }
  BatchDialog* batchDialog() const { return batch_; }
  DropHighlight* dropHighlight() const { return dropHighlight_; }
  TemplateOfferDialog* templateOffer() const { return offer_; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  AppState* st_ = nullptr;
  MainScreen* screen_ = nullptr;
  AIDialog* ai_ = nullptr;
  BatchDialog* batch_ = nullptr;
  DropFilter* drop_ = nullptr;
  DropHighlight* dropHighlight_ = nullptr;
  TemplateOfferDialog* offer_ = nullptr;
  bool pending_ = false;
  bool inFrame_ = false;
  bool again_ = false;
};

// createMainWindow makes the window titled "墨衡" at 1280 × 880, maximised when the screen
// is smaller, and shows it.
MainWindow* createMainWindow();

}  // namespace kestrin
