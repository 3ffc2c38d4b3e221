// ui_aisettings.h — the AI settings dialog: model name, service address and API key, and
// whether they are kept for the next start. It lies over the whole window on a dimmed backdrop.
#pragma once
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/ui/widgets.h"

class QLabel;

namespace kestrin {

struct AppState;
class Button;
class CheckBox;
class EditorField;

inline constexpr int kAIDialogWidth = 520;

// kLoopbackKeyHint stands under the key field while the base URL names this machine.
inline constexpr const char* kLoopbackKeyHint =
    "接口地址在本机（127.0.0.1、::1 或 localhost），无需 API Key，可留空";

// aiDialogWidth is the dialog's width in a window this wide: 520 dp, or the window's width less
// 32 dp when the window is narrower.
int aiDialogWidth(int windowWidth);

// openAISettings refills the editors with the model settings in force, discarding unsaved
// edits, and shows the dialog.
void openAISettings(AppState& st);

// saveAISettings hands the three texts and the keep flag to the model settings on a background
// task behind the busy card; they take effect at once. When they were stored as asked the dialog
// closes and the extraction card's status line says so; otherwise the dialog stays open and says
// why (or, closed meanwhile, the status line does). While another task is busy it refuses.
void saveAISettings(AppState& st);

// CloseButton is the round 32 dp "×" button of the dialog's head.
class CloseButton : public HoverButton {
 public:
  explicit CloseButton(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {32, 32}; }

 protected:
  void paintEvent(QPaintEvent*) override;
};

// AIDialog is the backdrop with the dialog box on it.
class AIDialog : public QWidget {
 public:
  AIDialog(AppState& st, std::function<void()> requestFrame, QWidget* parent);
  // sync is the drawing half of layoutAI.
  void sync();
  QWidget* box() const { return box_; }
  EditorField* modelField() const { return model_; }
  EditorField* baseField() const { return base_; }
  EditorField* keyField() const { return key_; }
  CheckBox* persistBox() const { return persist_; }
  Button* saveButton() const { return save_; }
  Button* cancelButton() const { return cancel_; }
  CloseButton* closeButton() const { return close_; }
  QLabel* errorLabel() const { return error_; }
  // loopbackHint is kLoopbackKeyHint, shown while the base URL is on the loopback.
  QLabel* loopbackHint() const { return localHint_; }
  // dismiss hides the dialog and gives the keyboard focus back to where it was before.
  void dismiss();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  // The dialog keeps the keyboard while it is open: Tab and Shift+Tab cycle through its own
  // fields and buttons, never into the screen behind it.
  bool focusNextPrevChild(bool next) override;

 private:
  void place();
  // focusables are the dialog's widgets that Tab visits, in focus-chain order.
  std::vector<QWidget*> focusables() const;

  AppState& st_;
  std::function<void()> requestFrame_;
  QWidget* box_;
  EditorField* model_;
  EditorField* base_;
  EditorField* key_;
  CheckBox* persist_;
  QLabel* localHint_;
  QLabel* error_;
  Button* save_;
  Button* cancel_;
  CloseButton* close_;
  bool pressedOutside_ = false;
  QPointer<QWidget> focusBefore_;
};

// layoutAI is the dialog's part of a frame while st.showAI is set: it masks the key, handles
// Save, Cancel, the close button and clicks on the backdrop, and shows the dialog on top.
void layoutAI(AppState& st, AIDialog& dlg);

}  // namespace kestrin
