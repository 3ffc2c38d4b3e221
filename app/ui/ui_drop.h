// ui_drop.h — files dropped on the window: the filter that takes the drags meant for the window
// from whatever widget lies under the pointer, the highlight shown while a file is dragged over
// it, and the dialog that offers a dropped .docx as a new template.
#pragma once
#include <QObject>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/ui/widgets.h"

class QDropEvent;
class QLabel;
class QMimeData;

namespace kestrin {

struct AppState;

// droppedFiles returns the local files a drag carries, in order; links to anything that is
// not a local file are left out.
std::vector<std::string> droppedFiles(const QMimeData* mime);

// DropFilter takes every drag of local files over the window, whichever widget is under the
// pointer (an editor would otherwise take the file's name as text), and hands it to the state.
class DropFilter : public QObject {
 public:
  DropFilter(AppState& st, QWidget* window, std::function<void()> requestFrame);
  ~DropFilter() override;

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  AppState& st_;
  QWidget* window_;
  std::function<void()> requestFrame_;
};

// DropHighlight lies over the whole window while a file is dragged over it: a red-tinted
// veil, a dashed red edge and, in the middle, what letting go would do. It takes no input.
class DropHighlight : public TextLayer {
 public:
  explicit DropHighlight(QWidget* parent) : TextLayer(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override;
};

// TemplateOfferDialog asks whether a dropped .docx is to become a template. It lies over the
// window on a dimmed backdrop that takes every click; Esc cancels, Enter adds.
class TemplateOfferDialog : public QWidget {
 public:
  TemplateOfferDialog(AppState& st, std::function<void()> requestFrame, QWidget* parent);
  void sync();
  QLabel* bodyLabel() const { return body_; }
  QLabel* noticeLabel() const { return notice_; }
  QLabel* errorLabel() const { return error_; }
  Button* addButton() const { return add_; }
  Button* cancelButton() const { return cancel_; }
  QWidget* box() const { return box_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  void place();
  AppState& st_;
  std::function<void()> requestFrame_;
  QWidget* box_;
  QLabel* body_;
  QLabel* notice_;
  QLabel* error_;
  Button* add_;
  Button* cancel_;
};

// layoutDrop is the drop's part of every frame: the offer's clicks, then the highlight and the
// offer dialog in line with the state.
void layoutDrop(AppState& st, DropHighlight& highlight, TemplateOfferDialog& offer);

}  // namespace kestrin
