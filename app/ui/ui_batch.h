// ui_batch.h — the batch dialog: choosing the spreadsheet (with a table of its first rows,
// each column marked as matched or ignored), the output folder, the format and the file
// names; then the progress of the batch with its cancel button; then the result. It lies over
// the whole window on a dimmed backdrop that takes every click.
#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/state/batch_state.h"
#include "app/ui/widgets.h"

class QLabel;
class QTableWidget;

namespace kestrin {

struct AppState;
class CloseButton;

inline constexpr int kBatchDialogWidth = 640;

// ChoiceButton is one choice of a row of exclusive choices: red when chosen, outlined when not.
class ChoiceButton : public HoverButton {
 public:
  explicit ChoiceButton(const QString& caption, QWidget* parent = nullptr);
  void setChosen(bool chosen);
  bool chosen() const { return chosen_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool chosen_ = false;
};

// ProgressTrack is a thin rounded bar filled to the share done.
class ProgressTrack : public QWidget {
 public:
  explicit ProgressTrack(QWidget* parent = nullptr);
  void setShare(double share);
  double share() const { return share_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double share_ = 0;
};

// BatchDialog is the backdrop with the dialog box on it; the box shows one of three pages,
// by the phase of the batch.
class BatchDialog : public QWidget {
 public:
  BatchDialog(AppState& st, std::function<void()> requestFrame, QWidget* parent);
  // sync is the drawing half of layoutBatch.
  void sync();
  // dismiss hides the dialog and gives the keyboard focus back to where it was before.
  void dismiss();

  // The pieces, for tests.
  QWidget* box() const { return box_; }
  QLabel* titleLabel() const { return title_; }
  CloseButton* closeButton() const { return close_; }
  QWidget* choosePage() const { return choose_; }
  QWidget* progressPage() const { return running_; }
  QWidget* resultPage() const { return done_; }
  Button* pickRowsButton() const { return pickRows_; }
  ElidedLabel* rowsNameLabel() const { return rowsName_; }
  QLabel* statusLabel() const { return status_; }
  QTableWidget* table() const { return table_; }
  QLabel* missingLabel() const { return missing_; }
  Button* pickFolderButton() const { return pickDir_; }
  ElidedLabel* folderLabel() const { return dirName_; }
  ChoiceButton* formatButton(int i) const { return formats_[i]; }
  EditorField* nameField() const { return name_; }
  CheckBox* overwriteBox() const { return overwrite_; }
  QLabel* startErrorLabel() const { return startError_; }
  Button* startButton() const { return start_; }
  Button* cancelButton() const { return cancel_; }
  ProgressTrack* progressTrack() const { return track_; }
  QLabel* progressLabel() const { return progressText_; }
  QLabel* cancellingLabel() const { return cancelling_; }
  Button* stopButton() const { return stop_; }
  QLabel* resultLine() const { return resultLine_; }
  LinkButton* openFirstLink() const { return openFirst_; }
  LinkButton* openFolderLink() const { return openDir_; }
  QLabel* failureList() const { return failures_; }
  Button* doneButton() const { return done2_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  QWidget* buildChoosePage();
  QWidget* buildProgressPage();
  QWidget* buildResultPage();
  void syncChoose();
  void syncProgress();
  void syncResult();
  void syncTable();
  void place();

  AppState& st_;
  std::function<void()> requestFrame_;
  QWidget* box_;
  QLabel* title_;
  CloseButton* close_;
  QWidget* choose_;
  QWidget* running_;
  QWidget* done_;

  Button* pickRows_;
  ElidedLabel* rowsName_;
  QLabel* status_;
  QTableWidget* table_;
  QLabel* missing_;
  Button* pickDir_;
  ElidedLabel* dirName_;
  ChoiceButton* formats_[kBatchFormatCount];
  EditorField* name_;
  CheckBox* overwrite_;
  QLabel* startError_;
  Button* start_;
  Button* cancel_;

  ProgressTrack* track_;
  QLabel* progressText_;
  QLabel* cancelling_;
  Button* stop_;

  QLabel* resultLine_;
  QLabel* outDir_;
  LinkButton* openFirst_;
  LinkButton* openDir_;
  QLabel* failures_;
  QWidget* failuresScroll_;
  Button* done2_;

  const void* shownTable_ = nullptr;  // the table the grid was filled from
  bool pressedOutside_ = false;
  QPointer<QWidget> focusBefore_;
};

// layoutBatch is the batch dialog's part of every frame: it handles the clicks of the
// template card's "批量生成…" button and of the dialog, then shows the page of the phase, or
// hides the dialog while the phase is Closed.
void layoutBatch(AppState& st, BatchDialog& dlg);

}  // namespace kestrin
