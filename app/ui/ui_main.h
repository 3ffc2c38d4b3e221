// ui_main.h — the main screen: the red top bar, the left column with its three cards (smart
// extraction, template choice, field editors), the preview panel on the right, the promotion
// bar at the foot and the overlays above them. layoutMain is its render pass.
#pragma once
#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/ui/widgets.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kestrin {

struct AppState;
class BusyCard;
class Button;
class Card;
class CheckBox;
class EditorField;
class ElidedLabel;
class PreviewPanel;
class WordHint;

inline constexpr int kLeftColumnWidth = 440;

// leftColumnWidth is the width of the left column in a window this wide: 440 dp, or the whole
// width when the window is narrower.
int leftColumnWidth(int windowWidth);

// fieldHint is the hint an empty field editor shows.
std::string fieldHint(const std::string& field);

// TemplateField is the 32 dp field that shows the chosen template and opens the option list.
class TemplateField : public HoverButton {
 public:
  explicit TemplateField(QWidget* parent = nullptr);
  void setState(const QString& name, bool open);
  bool isOpenArrow() const { return open_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString name_;
  bool open_ = false;
};

// TemplateOption is one 36 dp entry of the option list.
class TemplateOption : public HoverButton {
 public:
  TemplateOption(const QString& name, QWidget* parent = nullptr);
  void setCurrent(bool current);
  bool isCurrent() const { return current_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool current_ = false;
};

// TemplateCard is the template card with its option list, which opens under the field and
// makes the card report the list's bottom as its height, so the cards below move down.
class TemplateCard : public QWidget {
 public:
  TemplateCard(AppState& st, std::function<void()> requestFrame, QWidget* parent = nullptr);
  void sync();
  TemplateField* field() const { return field_; }
  // batchButton is "批量生成…", shown while a template is selected.
  Button* batchButton() const { return batch_; }
  QWidget* optionList() const { return list_; }
  const std::vector<TemplateOption*>& options() const { return options_; }
  Card* cardWidget() const { return card_; }
  // statusLabel is the card's status line (a template added, a spreadsheet dropped too early).
  QLabel* statusLabel() const { return status_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  int cardHeight(int w) const;
  int listTop(int w) const;
  int listHeight() const;
  void place();
  // buildOptions makes one option per catalogue entry, after the empty choice.
  void buildOptions();

  AppState& st_;
  std::function<void()> requestFrame_;
  Card* card_;
  QLabel* title_;
  TemplateField* field_;
  QLabel* status_;
  std::vector<std::string> optionIDs_;  // the catalogue the options were made for
  QWidget* batchRow_;
  Button* batch_;
  QWidget* list_;
  std::vector<TemplateOption*> options_;
  bool open_ = false;
};

// MainScreen is the window's content. It builds its widgets once; layoutMain keeps them in line
// with the state.
class MainScreen : public QWidget {
 public:
  MainScreen(AppState& st, std::function<void()> requestFrame, QWidget* parent = nullptr);
  ~MainScreen() override;

  // The pieces, for the render pass and for tests.
  Button* pickFileButton() const { return pickFile_; }
  Button* extractButton() const { return extract_; }
  Button* aiButton() const { return ai_; }
  CheckBox* autoDetectBox() const { return autoDetect_; }
  // The choice 「抽取方式」: 「本机规则（不联网）」 and 「大模型」, one of them always on.
  CheckBox* offlineChoice() const { return offline_; }
  CheckBox* modelChoice() const { return model_; }
  ElidedLabel* sourceNameLabel() const { return sourceName_; }
  QLabel* extractStatusLabel() const { return extractStatus_; }
  TemplateCard* templateCard() const { return templateCard_; }
  Card* fieldsCard() const { return fieldsCard_; }
  QLabel* fieldsHint() const { return fieldsHint_; }
  // editorFor is the editor block of a field, or null when it has none yet.
  EditorField* editorFor(const std::string& field) const;
  // shownFields are the fields whose editors the fields card shows, in order.
  const std::vector<std::string>& shownFields() const { return shown_; }
  // autoBlankBox is the check box "版记自动落底" under the 空行 editor, null until that editor
  // exists.
  CheckBox* autoBlankBox() const { return autoBlank_; }
  QWidget* leftColumn() const { return left_; }
  QScrollArea* leftScrollArea() const { return scroll_; }
  PreviewPanel* preview() const { return preview_; }
  QWidget* bottomBar() const { return bottom_; }
  BusyCard* busyCard() const { return busy_; }
  WordHint* wordHint() const { return hint_; }

  // syncWidgets is the drawing half of layoutMain: it brings every widget in line with st.
  void syncWidgets();

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  QWidget* buildExtractCard();
  Card* buildFieldsCard();
  void syncFields();
  void syncAutoBlank();

  AppState& st_;
  std::function<void()> requestFrame_;
  QWidget* body_;
  QWidget* left_;
  QScrollArea* scroll_;
  Button* pickFile_;
  Button* extract_;
  Button* ai_;
  CheckBox* autoDetect_;
  CheckBox* offline_;
  CheckBox* model_;
  ElidedLabel* sourceName_;
  QLabel* extractStatus_;
  TemplateCard* templateCard_;
  Card* fieldsCard_;
  QLabel* fieldsHint_;
  QVBoxLayout* fieldsBox_;
  std::map<std::string, QWidget*> blocks_;  // field name → its block (editor with margins)
  std::map<std::string, EditorField*> editors_;
  std::vector<std::string> shown_;
  CheckBox* autoBlank_ = nullptr;
  PreviewPanel* preview_;
  QWidget* bottom_;
  BusyCard* busy_;
  WordHint* hint_;
};

// layoutMain is the main screen's part of every frame: it first handles the clicks queued since
// the last frame (the action buttons, the template field and options, the dismissal of the
// option list, the hint's button), then runs the change detection of the fields, then brings
// the widgets in line with the state.
void layoutMain(AppState& st, MainScreen& screen);

}  // namespace kestrin
