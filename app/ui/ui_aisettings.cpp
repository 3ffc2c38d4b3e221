/*
 * The AI settings dialog and its save. Its widgets only record clicks in Clickable counters, write
 * the aiModel, aiBase and aiKey editors, and ask for a frame. The frame's layoutAI then acts on
 * those clicks and either dismisses the dialog or calls sync to copy AppState into the widgets.
 * saveAISettings sends the model, base URL, key and keep flag to a background task and applies the
 * result through the UI queue. While the dialog shows, keyboard focus is held inside it, and
 * dismissing it hands focus back to the widget that had it when it opened.
 */
#include "app/ui/ui_aisettings.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/state/model.h"
#include "app/ui/colors.h"
#include "app/ui/ui_overlays.h"
#include "app/ui/widgets.h"
#include "backend/llm/llm_settings.h"

namespace kestrin {

namespace {

// Alpha 0x10 gives a faint dark circle behind the × while the close button is hovered or focused.
constexpr QRgb kCloseHover = rgba(0x00000010);

// Wraps child in a holder with a 2-pixel margin on each side; the footer buttons are added through
// it.
QWidget* inset2(QWidget* child, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* l = new QHBoxLayout(holder);
  l->setContentsMargins(2, 2, 2, 2);
  l->addWidget(child);
  return holder;
}

}  // namespace

int aiDialogWidth(int windowWidth) { return overlayDialogWidth(windowWidth, kAIDialogWidth); }

// Clears the error of an earlier failed save, so a reopened dialog starts without it.
void openAISettings(AppState& st) {
  st.prefillAI();
  st.aiSaveError.clear();
  st.showAI = true;
}

void saveAISettings(AppState& st) {
  st.checkUIThread("saveAISettings");
  // Guards against a second save while one runs. Two clicks counted in one frame make layoutAI's
  // loop call this twice, and the second call returns here.
  if (st.aiSaving) return;
  // Another task holds the busy card, so the save is refused and the message shows inside the
  // dialog.
  if (st.busy) {
    st.aiSaveError = "正在处理其他任务，请完成后再保存";
    return;
  }
  st.aiSaveError.clear();
  st.aiSaving = true;
  // Keeping the key may make the secret service ask for the keyring's password: the window
  // stays responsive meanwhile, behind the busy card.
  st.setBusy(true, "正在保存 AI 设置…");
  AppState* self = &st;
  auto queue = st.uiQueue;
  // The init-captures copy the texts and flag as they are at the click. Edits made while the save
  // runs do not change what is saved.
  runInBackground([self, queue, save = st.services.saveLLMSettings, model = st.aiModel.text,
                   base = st.aiBase.text, key = st.aiKey.text, keep = st.aiPersist] {
    // With no save service set, the result is the error "无法保存设置".
    const Error err = save ? save(model, base, key, keep) : Error::New("无法保存设置");
    // The result is applied on the interface thread through the queue. Only there are aiSaving,
    // busy and showAI changed.
    postUpdate(queue, [self, err, keep] {
      self->checkUIThread("AI settings saved");
      self->aiSaving = false;
      self->setBusy(false);
      // On success the dialog closes; keep decides whether the status says saved or only applied.
      if (!err) {
        self->aiSaveError.clear();
        self->showAI = false;
        self->followModelSettings();
        self->setExtractStatus(keep ? "AI 设置已保存" : "AI 设置已应用（未保存到本地）",
                               kStatusOK);
        return;
      }
      // The values are in force for this run all the same; only keeping them failed.
      if (self->showAI) self->aiSaveError = "保存失败: " + err.message();
      else self->setExtractStatus("AI 设置保存失败: " + err.message(), kStatusErr);
    });
  });
}

// --- Close button ---

CloseButton::CloseButton(QWidget* parent) : HoverButton(parent) {
  // Fixed 32×32 with Tab focus, so keyboard users reach it and paintEvent can show the focus
  // circle.
  setFixedSize(32, 32);
  setFont(uiFont(20, QFont::Normal));
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setToolTip(QStringLiteral("关闭"));
}

void CloseButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (hovered_ || hasFocus()) {
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(kCloseHover));
    p.drawEllipse(QRectF(rect()));
  }
  p.setPen(qcolor(colorTextMuted));
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, QStringLiteral("×"));
}

// --- Dialog ---

AIDialog::AIDialog(AppState& st, std::function<void()> requestFrame, QWidget* parent)
    : QWidget(parent), st_(st), requestFrame_(std::move(requestFrame)) {
  // Each button's slot adds one click to its Clickable and asks for a frame. The action itself
  // runs in layoutAI.
  auto click = [this](Clickable& c) {
    return [this, &c] {
      ++c.clicks;
      requestFrame_();
    };
  };

  box_ = new DialogBox(this);
  auto* col = new QVBoxLayout(box_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* head = new QHBoxLayout();
  head->setContentsMargins(16, 14, 16, 7);
  QLabel* title = label(QStringLiteral("AI 设置"), 15, QFont::Bold, colorTextSub, box_);
  title->setWordWrap(false);
  head->addWidget(title, 0, Qt::AlignVCenter);
  head->addStretch(1);
  close_ = new CloseButton(box_);
  // The × counts as Cancel.
  connect(close_, &QAbstractButton::clicked, this, click(st.btnAICancel));
  head->addWidget(close_, 0, Qt::AlignVCenter);
  col->addLayout(head);

  auto* form = new QVBoxLayout();
  form->setContentsMargins(24, 10, 24, 10);
  form->setSpacing(0);
  EditorOptions single;
  model_ = new EditorField(QStringLiteral("模型名"), QStringLiteral("如 deepseek-v4-flash"),
                           single, box_);
  base_ = new EditorField(QStringLiteral("接口地址"),
                          QStringLiteral("如 https://api.deepseek.com/v1"), single, box_);
  EditorOptions masked;
  masked.masked = true;
  key_ = new EditorField(QStringLiteral("API Key"), QStringLiteral("API Key"), masked, box_);
  auto redraw = [this] { requestFrame_(); };
  model_->bind(&st.aiModel, redraw);
  base_->bind(&st.aiBase, redraw);
  key_->bind(&st.aiKey, redraw);
  form->addWidget(model_);
  form->addSpacing(8);
  form->addWidget(base_);
  form->addSpacing(8);
  form->addWidget(key_);
  // Hidden until sync sees a loopback base URL.
  localHint_ = hintText(QString::fromUtf8(kLoopbackKeyHint), box_);
  localHint_->hide();
  form->addWidget(localHint_);
  form->addSpacing(12);
  persist_ = new CheckBox(QStringLiteral("保存到本地配置文件（下次自动填入）"), box_);
  persist_->setChecked(st.aiPersist);
  // The checkbox writes aiPersist directly; sync only copies it back when the state differs.
  connect(persist_, &QAbstractButton::toggled, this, [this](bool on) {
    st_.aiPersist = on;
    requestFrame_();
  });
  form->addWidget(persist_);
  error_ = statusText(QString(), kStatusErr, box_);
  error_->hide();
  form->addWidget(error_);
  col->addLayout(form);

  auto* foot = new QHBoxLayout();
  foot->setContentsMargins(16, 7, 16, 14);
  foot->setSpacing(0);
  save_ = primaryButton(QStringLiteral("保存并应用"));
  cancel_ = defaultButton(QStringLiteral("取消"));
  connect(save_, &QAbstractButton::clicked, this, click(st.btnAISave));
  connect(cancel_, &QAbstractButton::clicked, this, click(st.btnAICancel));
  foot->addStretch(1);
  foot->addWidget(inset2(save_, box_));
  foot->addSpacing(10);
  foot->addWidget(inset2(cancel_, box_));
  foot->addStretch(1);
  col->addLayout(foot);

  hide();

  // Whatever else moves the focus (a widget that hands its focus on as it hides, a click let
  // through) must not leave the keys with the screen behind the dialog.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // Runs only while the dialog is visible and focus moved to another widget of this window
    // outside the dialog. Focus is then pulled back to the model editor.
    if (!isVisible() || !now || now->window() != window() || isAncestorOf(now)) return;
    model_->editorWidget()->setFocus(Qt::OtherFocusReason);
  });
}

// Walks the focus chain round from this widget until it returns here. It keeps descendants that
// are visible, enabled and take Tab focus.
std::vector<QWidget*> AIDialog::focusables() const {
  std::vector<QWidget*> out;
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
    if (isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
      out.push_back(w);
  }
  return out;
}

// Wraps around the dialog. With 3 focusables, Tab from index 2 gives (2+1)%3 = 0 and Shift-Tab
// from 0 gives (0+3-1)%3 = 2. Focus outside the chain starts at the first or last entry. Returning
// true keeps Qt from moving focus out of the dialog.
bool AIDialog::focusNextPrevChild(bool next) {
  const std::vector<QWidget*> chain = focusables();
  if (chain.empty()) return true;
  const size_t n = chain.size();
  auto at = std::find(chain.begin(), chain.end(), QApplication::focusWidget());
  size_t i = next ? 0 : n - 1;
  if (at != chain.end()) {
    const size_t current = static_cast<size_t>(at - chain.begin());
    i = next ? (current + 1) % n : (current + n - 1) % n;
  }
  chain[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void AIDialog::keyPressEvent(QKeyEvent* e) {
  // Escape, unused by the editors, is the keyboard's Cancel.
  if (e->key() == Qt::Key_Escape) {
    ++st_.btnAICancel.clicks;
    requestFrame_();
    return;
  }
  QWidget::keyPressEvent(e);
}

// Only the dimming over the whole area is painted here; the box is drawn over it.
void AIDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), qcolor(colorOverlay));
}

// A backdrop click needs both press and release outside the box. A drag that starts in the box and
// ends outside does not close the dialog.
void AIDialog::mousePressEvent(QMouseEvent* e) {
  pressedOutside_ = !box_->geometry().contains(e->position().toPoint());
  e->accept();
}

void AIDialog::mouseReleaseEvent(QMouseEvent* e) {
  if (pressedOutside_ && !box_->geometry().contains(e->position().toPoint())) {
    ++st_.aiBackdrop.clicks;
    requestFrame_();
  }
  pressedOutside_ = false;
  e->accept();
}

void AIDialog::resizeEvent(QResizeEvent*) { place(); }

void AIDialog::place() {
  const int w = aiDialogWidth(width());
  // The height comes from the box's layout at width w, so the box is centred at its full height.
  const int h = box_->layout()->totalHeightForWidth(w);
  box_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void AIDialog::sync() {
  model_->sync();
  base_->sync();
  key_->sync();
  const bool hintWas = localHint_->isVisible();
  localHint_->setVisible(isLoopbackBaseURL(st_.aiBase.text));
  if (persist_->isChecked() != st_.aiPersist) {
    // Blocking signals stops toggled from writing back and asking for another frame.
    QSignalBlocker block(persist_);
    persist_->setChecked(st_.aiPersist);
  }
  const bool hadError = error_->isVisible();
  if (st_.aiSaveError.empty()) {
    error_->hide();
  } else {
    setStatus(error_, QString::fromStdString(st_.aiSaveError), kStatusErr);
    error_->show();
  }
  if (QWidget* parent = parentWidget()) setGeometry(parent->rect());
  // When the hint or error appears or disappears, the layout is activated so that place measures
  // the new height.
  if (hadError != error_->isVisible() || hintWas != localHint_->isVisible())
    box_->layout()->activate();
  place();
  const bool opening = !isVisible();
  // focusBefore_ is taken only as the dialog opens, not on every frame.
  if (opening) focusBefore_ = QApplication::focusWidget();
  show();
  raise();
  if (opening) model_->editorWidget()->setFocus(Qt::OtherFocusReason);
}

void AIDialog::dismiss() {
  if (!isVisible()) return;
  // Without this, hiding the focused editor would pass the focus on to the first editor of the
  // main screen and select its text.
  if (QWidget* f = QApplication::focusWidget(); f && isAncestorOf(f)) f->clearFocus();
  hide();
  if (focusBefore_) focusBefore_->setFocus(Qt::OtherFocusReason);
  focusBefore_.clear();
}

void layoutAI(AppState& st, AIDialog& dlg) {
  // The key editor is masked with one '*' per character, set again on every frame.
  st.aiKey.mask.assign(1, '*');
  while (st.btnAISave.clicked()) saveAISettings(st);
  while (st.btnAICancel.clicked()) st.showAI = false;
  while (st.aiBackdrop.clicked()) st.showAI = false;
  // Clicks were taken in order save, cancel, backdrop. If save and cancel come in one frame, the
  // save still starts, and a later failure goes to the extract status because showAI is already
  // false.
  if (!st.showAI) {
    dlg.dismiss();
    return;
  }
  dlg.sync();
}

}  // namespace kestrin
