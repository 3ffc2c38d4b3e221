/*
 * Builds and drives the batch overlay: a dimmed backdrop holding a box with a head row and three
 * pages (choosing, progress, result), of which sync shows the one matching st.batch.phase. Buttons
 * do not act on their own; each click bumps a counter in st.batch and calls requestFrame_.
 * layoutBatch then drains those counters into AppState actions and either dismisses the dialog
 * when the phase is Closed or calls sync, which copies the state back into the widgets. The name
 * field and the overwrite box are the exceptions: they write straight into st.batch. ChoiceButton
 * and ProgressTrack are small painted widgets used by the pages.
 */
#include "app/ui/ui_batch.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/state/model.h"
#include "app/ui/colors.h"
#include "app/ui/ui_aisettings.h"
#include "app/ui/ui_overlays.h"
#include "app/ui/widgets.h"
#include "backend/batch/batch_names.h"

namespace kestrin {

namespace {

// kTableHeight caps both the preview grid and the failure list's scroll area; the grid never
// shrinks below kTableMinHeight.
constexpr int kTableMinHeight = 96, kTableHeight = 220;
constexpr int kCellChars = 60;  // a cell of the table shows at most this many characters
// The captions of the format buttons, in the order of kBatchFormatChoices.
constexpr const char* kFormatCaptions[kBatchFormatCount] = {"Word（.docx）", "PDF", "OFD", "Word 和 PDF",
                                                            "Word、PDF 和 OFD"};

// QString::fromStdString decodes the bytes as UTF-8.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// row puts a button and a label side by side, the button at its natural width.
QHBoxLayout* buttonRow(QWidget* button, QWidget* text) {
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  row->addWidget(button, 0, Qt::AlignVCenter);
  // Stretch 1 gives the label all the leftover width, so an elided name shrinks while the button
  // keeps its size.
  row->addWidget(text, 1, Qt::AlignVCenter);
  return row;
}

// Flattens a cell to one line and shortens it. For example, a 75-character cell keeps its first 60
// characters and gains "…", giving 61 characters. The length is counted in QString (UTF-16) units.
QString cellText(const std::string& cell) {
  QString t = qs(cell);
  // "\r\n" has to be replaced before a lone '\n'; otherwise a Windows line break would leave a
  // stray '\r' in front of the ↵.
  t.replace(QStringLiteral("\r\n"), QStringLiteral("↵")).replace(QChar('\n'), QStringLiteral("↵"));
  if (t.size() > kCellChars) t = t.left(kCellChars) + QStringLiteral("…");
  return t;
}

// The header has two lines: the column name, then its mark. A column with no name gets a 1-based
// placeholder, so index 0 shows as 第 1 列. Any use other than Field or Duplicate falls to the
// default branch and is marked as ignored.
QString columnHeader(const BatchColumn& c, int index) {
  QString name = c.name.empty() ? QStringLiteral("（第 %1 列）").arg(index + 1) : qs(c.name);
  switch (c.use) {
    case ColumnUse::Field: return name + QStringLiteral("\n✓ 已匹配");
    case ColumnUse::Duplicate: return name + QStringLiteral("\n✗ 重复，忽略");
    default: return name + QStringLiteral("\n✗ 忽略");
  }
}

}  // namespace

// --- Choice button and progress track ---

ChoiceButton::ChoiceButton(const QString& caption, QWidget* parent) : HoverButton(parent) {
  setText(caption);
  setFont(uiFont(12));
  // WA_Hover makes the widget receive hover events. TabFocus lets Tab reach the button while a
  // mouse click does not move focus to it.
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
}

void ChoiceButton::setChosen(bool chosen) {
  // This skips the repaint when nothing changes, since syncChoose calls it on every frame.
  if (chosen == chosen_) return;
  chosen_ = chosen;
  update();
}

QSize ChoiceButton::sizeHint() const {
  QFontMetrics fm(font());
  // The width is the text plus 28 px, which is 14 px of padding on each side; the height is one
  // line plus 7 px above and below.
  return {fm.horizontalAdvance(text()) + 28, lineHeight(font()) + 14};
}

void ChoiceButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QRectF r(rect());
  if (chosen_) {
    p.setBrush(qcolor(hovered_ || hasFocus() ? colorPrimaryHover : colorPrimary));
    p.drawRoundedRect(r, 6, 6);
  } else {
    // An unchosen button draws its 1 px outline by filling the border colour first and then
    // painting the inset fill over it.
    p.setBrush(qcolor(colorInputBorder));
    p.drawRoundedRect(r, 6, 6);
    p.setBrush(qcolor(hovered_ || hasFocus() ? colorHover : colorCard));
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 5, 5);
  }
  p.setFont(font());
  p.setPen(chosen_ ? QColor(Qt::white) : qcolor(colorTextSub));
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// The height is fixed at 8 px so the 4 px corner radius turns both ends into half-circles.
ProgressTrack::ProgressTrack(QWidget* parent) : QWidget(parent) { setFixedHeight(8); }

void ProgressTrack::setShare(double share) {
  // Clamping happens before the comparison, so 1.3 and 1.0 count as the same value and the second
  // call does not repaint.
  share = std::clamp(share, 0.0, 1.0);
  if (share == share_) return;
  share_ = share;
  update();
}

void ProgressTrack::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(colorBorder));
  p.drawRoundedRect(QRectF(rect()), 4, 4);
  if (share_ > 0) {
    p.setBrush(qcolor(colorPrimary));
    // The fill is at least 8 px wide so even a tiny share draws a whole rounded cap. For example,
    // share 0.01 on a 400 px track gives 4 px, which is drawn as 8. A share of 0 draws no fill at
    // all.
    p.drawRoundedRect(QRectF(0, 0, std::max(8.0, width() * share_), height()), 4, 4);
  }
}

// --- Dialog ---

BatchDialog::BatchDialog(AppState& st, std::function<void()> requestFrame, QWidget* parent)
    : QWidget(parent), st_(st), requestFrame_(std::move(requestFrame)) {
  // The box is a single column: the head row, then all three pages with stretch 1. Every page
  // starts hidden, and so does the dialog, until the first sync picks one.
  box_ = new DialogBox(this);
  auto* col = new QVBoxLayout(box_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* head = new QHBoxLayout();
  head->setContentsMargins(20, 14, 16, 4);
  title_ = label(QStringLiteral("批量生成"), 15, QFont::Bold, colorTextSub, box_);
  title_->setWordWrap(false);
  head->addWidget(title_, 0, Qt::AlignVCenter);
  head->addStretch(1);
  close_ = new CloseButton(box_);
  // The close button only counts the click. The dialog actually closes when layoutBatch calls
  // closeBatch and the phase becomes Closed.
  connect(close_, &QAbstractButton::clicked, this, [this] {
    ++st_.batch.btnClose.clicks;
    requestFrame_();
  });
  head->addWidget(close_, 0, Qt::AlignVCenter);
  col->addLayout(head);

  choose_ = buildChoosePage();
  running_ = buildProgressPage();
  done_ = buildResultPage();
  for (QWidget* page : {choose_, running_, done_}) {
    col->addWidget(page, 1);
    page->hide();
  }
  // The dialog takes the keyboard focus when it opens, so that Escape reaches it.
  setFocusPolicy(Qt::StrongFocus);
  hide();
}

QWidget* BatchDialog::buildChoosePage() {
  // click makes a slot that bumps the given counter and asks for a frame. The counter is captured
  // by reference, so it must live in st_ for as long as the connection does.
  auto click = [this](Clickable& c) {
    return [this, &c] {
      ++c.clicks;
      requestFrame_();
    };
  };
  auto* page = new QWidget(box_);
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(20, 4, 20, 16);
  col->setSpacing(0);

  col->addWidget(hintText(QStringLiteral("表格第一行为字段名（与模板字段同名），其余每行生成一份文档；"
                                         "单元格内换行即字段内换行。"),
                          page));
  col->addWidget(fieldLabel(QStringLiteral("表格文件（.xlsx / .xls / .ods / .csv）"), page));
  pickRows_ = primaryButton(QStringLiteral("选择表格"), page);
  rowsName_ = new ElidedLabel(QStringLiteral("未选择表格"), 12, QFont::Normal, colorTextMuted, page);
  col->addLayout(buttonRow(pickRows_, rowsName_));
  // status_ stays hidden until syncChoose finds a status text in the state.
  status_ = statusText(QString(), "", page);
  status_->hide();
  col->addWidget(status_);

  table_ = new QTableWidget(page);
  // The preview is read-only: no editing, no selection and no focus, so Tab moves past it.
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setFocusPolicy(Qt::NoFocus);
  table_->setWordWrap(false);
  table_->setFont(uiFont(12));
  table_->horizontalHeader()->setFont(uiFont(12, QFont::DemiBold));
  table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  table_->verticalHeader()->setFont(uiFont(11));
  table_->setMinimumHeight(kTableMinHeight);
  table_->setMaximumHeight(kTableHeight);
  table_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  table_->hide();
  col->addSpacing(8);
  // Stretch 1 lets the grid take the spare height, within the minimum and maximum set above.
  col->addWidget(table_, 1);
  // missing_ lists the template fields that have no column; syncChoose fills it in.
  missing_ = hintText(QString(), page);
  missing_->hide();
  col->addWidget(missing_);
  col->addSpacing(8);

  col->addWidget(fieldLabel(QStringLiteral("输出文件夹"), page));
  pickDir_ = defaultButton(QStringLiteral("选择文件夹"), page);
  dirName_ = new ElidedLabel(QStringLiteral("未选择文件夹"), 12, QFont::Normal, colorTextMuted, page);
  col->addLayout(buttonRow(pickDir_, dirName_));
  col->addSpacing(12);

  col->addWidget(fieldLabel(QStringLiteral("输出格式"), page));
  auto* formats = new QHBoxLayout();
  formats->setSpacing(8);
  // Each format button feeds its own counter, formatClicks[i]. Which button shows as chosen comes
  // from b.format in syncChoose, not from the click itself.
  for (int i = 0; i < kBatchFormatCount; ++i) {
    formats_[i] = new ChoiceButton(QString::fromUtf8(kFormatCaptions[i]), page);
    connect(formats_[i], &QAbstractButton::clicked, this, click(st_.batch.formatClicks[i]));
    formats->addWidget(formats_[i]);
  }
  formats->addStretch(1);
  col->addLayout(formats);
  col->addSpacing(12);

  EditorOptions single;
  name_ = new EditorField(QStringLiteral("文件名"), QString::fromUtf8(kDefaultNamePattern), single, page);
  // The field edits st_.batch.namePattern directly, and each edit asks for a frame.
  name_->bind(&st_.batch.namePattern, [this] { requestFrame_(); });
  col->addWidget(name_);
  col->addWidget(hintText(QStringLiteral("用 {{字段名}} 取字段的值，{{行号}} 取行号；为空时以行号命名，"
                                         "同名文件依次加（2）（3）…"),
                          page));
  overwrite_ = new CheckBox(QStringLiteral("替换输出文件夹中的同名文件（不勾选时跳过已有文件）"), page);
  // The checkbox writes st_.batch.overwrite directly. syncChoose blocks its signals when it writes
  // the value back, so this handler does not fire from a sync.
  connect(overwrite_, &QAbstractButton::toggled, this, [this](bool on) {
    st_.batch.overwrite = on;
    requestFrame_();
  });
  col->addWidget(overwrite_);
  startError_ = statusText(QString(), kStatusErr, page);
  startError_->hide();
  col->addWidget(startError_);
  col->addSpacing(14);

  auto* foot = new QHBoxLayout();
  foot->setSpacing(10);
  start_ = primaryButton(QStringLiteral("开始生成"), page);
  cancel_ = defaultButton(QStringLiteral("取消"), page);
  foot->addStretch(1);
  foot->addWidget(start_);
  foot->addWidget(cancel_);
  col->addLayout(foot);

  connect(pickRows_, &QAbstractButton::clicked, this, click(st_.batch.btnPickRows));
  connect(pickDir_, &QAbstractButton::clicked, this, click(st_.batch.btnPickDir));
  connect(start_, &QAbstractButton::clicked, this, click(st_.batch.btnStart));
  // Cancel shares btnClose with the close button, Escape and an outside click, so all of them
  // close the dialog the same way.
  connect(cancel_, &QAbstractButton::clicked, this, click(st_.batch.btnClose));
  return page;
}

QWidget* BatchDialog::buildProgressPage() {
  auto* page = new QWidget(box_);
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(20, 12, 20, 16);
  col->setSpacing(0);
  track_ = new ProgressTrack(page);
  col->addWidget(track_);
  col->addSpacing(10);
  progressText_ = label(QString(), 13, QFont::Normal, colorText, page);
  col->addWidget(progressText_);
  cancelling_ = statusText(QStringLiteral("正在取消：当前文档完成后停止，已生成的文件保留"),
                           kStatusBusy, page);
  cancelling_->hide();
  col->addWidget(cancelling_);
  col->addSpacing(14);
  auto* foot = new QHBoxLayout();
  stop_ = defaultButton(QStringLiteral("取消"), page);
  foot->addStretch(1);
  foot->addWidget(stop_);
  col->addLayout(foot);
  // Stop only counts the click; layoutBatch turns it into cancelBatch.
  connect(stop_, &QAbstractButton::clicked, this, [this] {
    ++st_.batch.btnStop.clicks;
    requestFrame_();
  });
  return page;
}

QWidget* BatchDialog::buildResultPage() {
  auto* page = new QWidget(box_);
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(20, 12, 20, 16);
  col->setSpacing(0);
  resultLine_ = label(QString(), 15, QFont::DemiBold, colorOK, page);
  col->addWidget(resultLine_);
  outDir_ = hintText(QString(), page);
  col->addWidget(outDir_);
  auto* links = new QHBoxLayout();
  links->setSpacing(12);
  openFirst_ = new LinkButton(QStringLiteral("打开"), page);
  openDir_ = new LinkButton(QStringLiteral("打开所在文件夹"), page);
  links->addWidget(openFirst_);
  links->addWidget(openDir_);
  links->addStretch(1);
  col->addLayout(links);
  connect(openFirst_, &QAbstractButton::clicked, this, [this] {
    ++st_.batch.linkOpenFirst.clicks;
    requestFrame_();
  });
  connect(openDir_, &QAbstractButton::clicked, this, [this] {
    ++st_.batch.linkOpenDir.clicks;
    requestFrame_();
  });

  failures_ = label(QString(), 12, QFont::Normal, colorText, page);
  failures_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Making the failure list selectable lets the user copy the reasons.
  failures_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* scroll = new QScrollArea(page);
  scroll->setFrameShape(QFrame::NoFrame);
  // The label follows the viewport's width and the list scrolls only vertically.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->verticalScrollBar()->setStyleSheet(thinScrollBarStyle());
  scroll->setWidget(failures_);
  // setWidget makes the list fill its background; the box's white is to show through.
  scroll->viewport()->setAutoFillBackground(false);
  failures_->setAutoFillBackground(false);
  scroll->setMaximumHeight(kTableHeight);
  failuresScroll_ = scroll;
  col->addWidget(scroll, 1);
  col->addSpacing(14);

  auto* foot = new QHBoxLayout();
  done2_ = primaryButton(QStringLiteral("完成"), page);
  foot->addStretch(1);
  foot->addWidget(done2_);
  col->addLayout(foot);
  // btnDone is handled exactly like btnClose in layoutBatch.
  connect(done2_, &QAbstractButton::clicked, this, [this] {
    ++st_.batch.btnDone.clicks;
    requestFrame_();
  });
  return page;
}

// The grid is rebuilt only when the table pointer differs from shownTable_, so frames that show
// the same table cost nothing. A null table empties the grid.
void BatchDialog::syncTable() {
  const BatchTable* t = st_.batch.table.get();
  if (t == shownTable_) return;
  shownTable_ = t;
  // clear() removes the items and headers but keeps the row and column counts, so the counts are
  // reset here as well.
  table_->clear();
  if (!t) {
    table_->setRowCount(0);
    table_->setColumnCount(0);
    return;
  }
  table_->setColumnCount(int(t->columns.size()));
  table_->setRowCount(int(t->sample.size()));
  for (size_t c = 0; c < t->columns.size(); ++c) {
    auto* head = new QTableWidgetItem(columnHeader(t->columns[c], int(c)));
    head->setForeground(qcolor(t->columns[c].use == ColumnUse::Field ? colorOK : colorTextMuted));
    table_->setHorizontalHeaderItem(int(c), head);
  }
  for (size_t r = 0; r < t->sample.size(); ++r) {
    // The vertical header shows the sheet's own row number taken from rows[r], not the index
    // within the sample.
    table_->setVerticalHeaderItem(int(r), new QTableWidgetItem(QString::number(t->rows[r].number)));
    // Cells beyond the column count are dropped, and a short row leaves its remaining cells empty.
    for (size_t c = 0; c < t->sample[r].size() && c < t->columns.size(); ++c) {
      auto* item = new QTableWidgetItem(cellText(t->sample[r][c]));
      if (t->columns[c].use != ColumnUse::Field) item->setForeground(qcolor(colorTextMuted));
      table_->setItem(int(r), int(c), item);
    }
  }
  // Columns are first fitted to their contents and then capped at 220 px, so one long cell cannot
  // push the other columns out of view.
  table_->resizeColumnsToContents();
  for (int c = 0; c < table_->columnCount(); ++c)
    table_->setColumnWidth(c, std::min(table_->columnWidth(c), 220));
}

void BatchDialog::syncChoose() {
  const BatchState& b = st_.batch;
  title_->setText(QStringLiteral("批量生成"));
  // An empty name shows the muted placeholder; a real file name uses the darker text colour.
  if (b.rowsName.empty()) {
    rowsName_->setFullText(QStringLiteral("未选择表格"));
    setLabelColor(rowsName_, colorTextMuted);
  } else {
    rowsName_->setFullText(qs(b.rowsName));
    setLabelColor(rowsName_, colorTextSub);
  }
  if (b.status.empty()) {
    status_->hide();
  } else {
    setStatus(status_, qs(b.status), b.statusKind);
    status_->show();
  }
  syncTable();
  table_->setVisible(b.table != nullptr);
  if (b.table && !b.table->missing.empty()) {
    QStringList names;
    for (const std::string& f : b.table->missing) names << qs(f);
    missing_->setText(QStringLiteral("没有对应列的字段留空或取默认值：") + names.join(QStringLiteral("、")));
    missing_->show();
  } else {
    missing_->hide();
  }
  if (b.outDir.empty()) {
    dirName_->setFullText(QStringLiteral("未选择文件夹"));
    setLabelColor(dirName_, colorTextMuted);
  } else {
    dirName_->setFullText(qs(b.outDir));
    setLabelColor(dirName_, colorTextSub);
  }
  // Only the button whose choice equals b.format is marked. If b.format matches none of the
  // choices, no button is marked.
  for (int i = 0; i < kBatchFormatCount; ++i) formats_[i]->setChosen(b.format == kBatchFormatChoices[i]);
  startError_->setText(qs(b.startError));
  startError_->setVisible(!b.startError.empty());
  name_->sync();
  // The checkbox is written only when it differs from the state, and the blocker keeps its toggled
  // handler from firing and requesting another frame.
  if (overwrite_->isChecked() != b.overwrite) {
    QSignalBlocker block(overwrite_);
    overwrite_->setChecked(b.overwrite);
  }
}

// With 3 of 12 documents done the track is a quarter full. A total of 0 gives an empty track
// instead of a division by zero.
void BatchDialog::syncProgress() {
  const BatchState& b = st_.batch;
  title_->setText(QStringLiteral("正在批量生成…"));
  const BatchProgress& p = b.progress;
  track_->setShare(p.total > 0 ? double(p.done) / p.total : 0);
  std::string line = batchProgressText(p.done, p.total, p.seconds);
  // Failures, when there are any, are appended to the progress line, for example " · 失败 2 份".
  if (p.failed > 0) line += " · 失败 " + std::to_string(p.failed) + " 份";
  progressText_->setText(qs(line));
  cancelling_->setVisible(b.cancelling);
  // While cancelling, the button is relabelled and disabled, so it cannot be clicked again.
  stop_->setText(b.cancelling ? QStringLiteral("正在取消…") : QStringLiteral("取消"));
  stop_->setEnabled(!b.cancelling);
}

void BatchDialog::syncResult() {
  const BatchState& b = st_.batch;
  const BatchResult& r = b.result;
  title_->setText(r.cancelled ? QStringLiteral("批量生成已取消") : QStringLiteral("批量生成完成"));
  // A run error takes the place of the summary. The line turns red when there is a run error or
  // any failed row.
  const bool bad = !b.runError.empty() || !r.failures.empty();
  resultLine_->setText(b.runError.empty() ? qs(batchSummary(r))
                                          : QStringLiteral("未能开始: ") + qs(b.runError));
  setLabelColor(resultLine_, bad ? colorErr : colorOK);
  outDir_->setText(QStringLiteral("输出文件夹：") + qs(b.outDir));
  openFirst_->setVisible(!r.firstFile.empty());
  openFirst_->setToolTip(qs(r.firstFile));
  // The folder link appears only when the batch started and an output folder is set. The "open"
  // link appears only when there is a first file.
  openDir_->setVisible(b.runError.empty() && !b.outDir.empty());
  QStringList lines;
  for (const BatchFailure& f : r.failures)
    lines << QStringLiteral("第 %1 行: %2").arg(f.row).arg(qs(f.reason));
  failures_->setText(lines.join(QChar('\n')));
  failuresScroll_->setVisible(!lines.isEmpty());
}

void BatchDialog::sync() {
  const BatchPhase phase = st_.batch.phase;
  choose_->setVisible(phase == BatchPhase::Choosing);
  running_->setVisible(phase == BatchPhase::Running);
  done_->setVisible(phase == BatchPhase::Done);
  // The close button is hidden while a batch runs, so the stop button is the only way out.
  close_->setVisible(phase != BatchPhase::Running);
  if (phase == BatchPhase::Choosing) syncChoose();
  else if (phase == BatchPhase::Running) syncProgress();
  else syncResult();
  // The backdrop is stretched over its parent on every sync so it follows the window's size. The
  // layout is activated before place so the height it reports reflects the pages just shown or
  // hidden.
  if (QWidget* parent = parentWidget()) setGeometry(parent->rect());
  box_->layout()->activate();
  place();
  // On opening, the current focus is remembered before showing, and the dialog then takes the
  // focus so that Escape reaches keyPressEvent.
  const bool opening = !isVisible();
  if (opening) focusBefore_ = QApplication::focusWidget();
  show();
  raise();
  if (opening) setFocus(Qt::OtherFocusReason);
}

void BatchDialog::dismiss() {
  if (!isVisible()) return;
  // Focus is cleared inside the dialog before hiding, so the hide does not pass it on to some
  // other widget. The remembered widget then gets it back; the QPointer is null if that widget was
  // deleted, and the restore is skipped.
  if (QWidget* f = QApplication::focusWidget(); f && isAncestorOf(f)) f->clearFocus();
  hide();
  if (focusBefore_) focusBefore_->setFocus(Qt::OtherFocusReason);
  focusBefore_.clear();
}

void BatchDialog::place() {
  const int w = overlayDialogWidth(width(), kBatchDialogWidth);
  // The height is the box's preferred height for w, capped at the window's height minus 32 and
  // never below 0. For example, a box wanting 700 px in a 600 px window gets 568 px and sits 16 px
  // from the top.
  const int h = std::min(box_->layout()->totalHeightForWidth(w), std::max(0, height() - 32));
  box_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void BatchDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), qcolor(colorOverlay));
}

// The backdrop takes every click: the window under it waits for the batch. A click outside
// the box closes the dialog, except while a batch runs.
void BatchDialog::mousePressEvent(QMouseEvent* e) {
  // The press is recorded as outside or not, and the release must also be outside the box. That
  // way a drag that starts in a field and ends on the backdrop does not close the dialog.
  pressedOutside_ = !box_->geometry().contains(e->position().toPoint());
  e->accept();
}

void BatchDialog::mouseReleaseEvent(QMouseEvent* e) {
  if (pressedOutside_ && !box_->geometry().contains(e->position().toPoint()) &&
      st_.batch.phase == BatchPhase::Choosing) {
    ++st_.batch.btnClose.clicks;
    requestFrame_();
  }
  pressedOutside_ = false;
  e->accept();
}

void BatchDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    // Escape asks to stop while a batch runs; in any other phase it closes.
    ++(st_.batch.phase == BatchPhase::Running ? st_.batch.btnStop : st_.batch.btnClose).clicks;
    requestFrame_();
    return;
  }
  QWidget::keyPressEvent(e);
}

void BatchDialog::resizeEvent(QResizeEvent*) { place(); }

// Each while loop drains its counter until clicked() returns false, and the actions run in a fixed
// order: open, pick rows, pick folder, format, start, stop, close, done, links.
void layoutBatch(AppState& st, BatchDialog& dlg) {
  BatchState& b = st.batch;
  while (b.btnOpen.clicked()) st.openBatch();
  while (b.btnPickRows.clicked()) st.pickBatchRows();
  while (b.btnPickDir.clicked()) st.pickBatchFolder();
  for (int i = 0; i < kBatchFormatCount; ++i) {
    while (b.formatClicks[i].clicked()) {
      // Outside Choosing the format click is still consumed by the loop condition, but it is
      // dropped. Choosing a format clears the start error.
      if (b.phase != BatchPhase::Choosing) continue;
      b.format = kBatchFormatChoices[i];
      b.startError.clear();
    }
  }
  while (b.btnStart.clicked()) st.startBatch();
  while (b.btnStop.clicked()) st.cancelBatch();
  while (b.btnClose.clicked()) st.closeBatch();
  while (b.btnDone.clicked()) st.closeBatch();
  // The result's links: a document of the batch, and the folder that holds them all.
  while (b.linkOpenFirst.clicked())
    if (b.phase == BatchPhase::Done) st.openPath(b.result.firstFile);
  while (b.linkOpenDir.clicked())
    if (b.phase == BatchPhase::Done) st.openPath(b.outDir);
  // Once the actions above have closed the batch, the dialog is dismissed and not synced.
  if (b.phase == BatchPhase::Closed) {
    dlg.dismiss();
    return;
  }
  dlg.sync();
}

}  // namespace kestrin
