#include "app/ui/ui_main.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "app/state/model.h"
#include "app/ui/colors.h"
#include "app/ui/ui_aisettings.h"
#include "app/ui/ui_overlays.h"
#include "app/ui/ui_preview.h"
#include "app/ui/ui_promo.h"
#include "app/ui/widgets.h"
#include "backend/base/version.h"

namespace kestrin {

namespace {

constexpr QRgb kOptionCurrent = rgba(0xB01E2318);  // the brand red at 24/255
constexpr int kFieldHeight = 32;
constexpr int kOptionHeight = 36;
constexpr int kListGap = 4, kListPadV = 3, kListPadH = 6;
constexpr int kCardInset = 15;  // the card's 1 dp margin and 14 dp padding
constexpr int kCardGap = 14;

// Body is the area between the top bar and the promotion bar; it places the two columns.
class Body : public QWidget {
 public:
  explicit Body(QWidget* parent) : QWidget(parent) {}
  std::function<void()> onResize;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), qcolor(colorBg));
  }
  void resizeEvent(QResizeEvent*) override {
    if (onResize) onResize();
  }
};

// OptionList paints the box behind the template options, 4 dp under the field.
class OptionList : public QWidget {
 public:
  explicit OptionList(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QRectF box = QRectF(rect()).adjusted(0, kListGap, 0, 0);
    p.setBrush(qcolor(colorInputBorder));
    p.drawRoundedRect(box, 4, 4);
    p.setBrush(qcolor(colorCard));
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
  }
};

// Half is a holder that takes exactly its share of a row whatever its content would like.
QWidget* half(QWidget* child, int margin, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* l = new QHBoxLayout(holder);
  l->setContentsMargins(margin, margin, margin, margin);
  l->setSpacing(0);
  l->addWidget(child);
  QSizePolicy sp(QSizePolicy::Ignored, QSizePolicy::Preferred);
  holder->setSizePolicy(sp);
  return holder;
}

std::function<void()> clickInto(Clickable& c, const std::function<void()>& requestFrame) {
  return [&c, requestFrame] {
    ++c.clicks;
    requestFrame();
  };
}

}  // namespace

int leftColumnWidth(int windowWidth) { return std::clamp(windowWidth, 0, kLeftColumnWidth); }

std::string fieldHint(const std::string& field) {
  if (field == "空行") return "请输入空行数调整版记位置（如3）";
  return "请输入" + field;
}

// --- Template field and options ---

TemplateField::TemplateField(QWidget* parent) : HoverButton(parent) {
  setFixedHeight(kFieldHeight);
  setFont(uiFont(12));
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TemplateField::sizeHint() const { return {200, kFieldHeight}; }

void TemplateField::setState(const QString& name, bool open) {
  if (name == name_ && open == open_) return;
  name_ = name;
  open_ = open;
  setText(name);
  update();
}

void TemplateField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(colorInputBorder));
  p.drawRoundedRect(QRectF(rect()), 4, 4);
  p.setBrush(qcolor(hovered_ || hasFocus() ? colorHover : colorCard));
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
  p.setFont(font());
  QFontMetrics fm(font());
  const QString arrow = open_ ? QStringLiteral("▲") : QStringLiteral("▼");
  const int arrowW = fm.horizontalAdvance(arrow);
  QRect arrowRect(width() - 12 - arrowW, 0, arrowW, height());
  QRect nameRect(12, 0, std::max(0, arrowRect.left() - 8 - 12), height());
  p.setPen(qcolor(colorText));
  p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             fm.elidedText(name_, Qt::ElideRight, nameRect.width()));
  p.setPen(qcolor(colorTextSub));
  p.drawText(arrowRect, Qt::AlignCenter, arrow);
}

TemplateOption::TemplateOption(const QString& name, QWidget* parent) : HoverButton(parent) {
  setText(name);
  setFont(uiFont(12));
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

void TemplateOption::setCurrent(bool current) {
  if (current == current_) return;
  current_ = current;
  update();
}

void TemplateOption::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(current_ ? kOptionCurrent : hovered_ ? colorHover : colorCard));
  p.drawRoundedRect(QRectF(rect()), 3, 3);
  p.setFont(font());
  p.setPen(qcolor(current_ ? colorPrimary : colorTextSub));
  QRect r = rect().adjusted(13, 0, -12, 0);
  p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             QFontMetrics(font()).elidedText(text(), Qt::ElideRight, r.width()));
}

// --- Template card ---

TemplateCard::TemplateCard(AppState& st, std::function<void()> requestFrame, QWidget* parent)
    : QWidget(parent), st_(st), requestFrame_(requestFrame) {
  card_ = new Card(this);
  title_ = cardTitle(QStringLiteral("选择模板"), card_);
  field_ = new TemplateField(card_);
  card_->content()->addWidget(title_);
  card_->content()->addWidget(field_);
  QObject::connect(field_, &QAbstractButton::clicked, this,
                   clickInto(st.tmplDropdownBtn, requestFrame));
  status_ = statusText(QString(), "", card_);
  status_->hide();
  card_->content()->addWidget(status_);
  batchRow_ = new QWidget(card_);
  auto* batchLayout = new QVBoxLayout(batchRow_);
  batchLayout->setContentsMargins(0, 10, 0, 0);
  batch_ = defaultButton(QStringLiteral("批量生成…"), batchRow_);
  batchLayout->addWidget(batch_);
  batchRow_->hide();
  card_->content()->addWidget(batchRow_);
  QObject::connect(batch_, &QAbstractButton::clicked, this, clickInto(st.batch.btnOpen, requestFrame));

  list_ = new OptionList(this);
  buildOptions();
  list_->hide();
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

void TemplateCard::buildOptions() {
  for (TemplateOption* opt : options_) delete opt;
  options_.clear();
  optionIDs_.clear();
  std::vector<QString> names{QStringLiteral("请选择模板")};
  for (const TemplateEntry& t : st_.templates) {
    names.push_back(QString::fromStdString(t.Name));
    optionIDs_.push_back(t.ID);
  }
  if (st_.tmplOptionClicks.size() < names.size()) st_.tmplOptionClicks.resize(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    auto* opt = new TemplateOption(names[i], list_);
    QObject::connect(opt, &QAbstractButton::clicked, this, [this, i] {
      if (i < st_.tmplOptionClicks.size()) ++st_.tmplOptionClicks[i].clicks;
      requestFrame_();
    });
    opt->show();
    options_.push_back(opt);
  }
}

int TemplateCard::cardHeight(int w) const {
  int h = card_->heightForWidth(w);
  return h >= 0 ? h : card_->sizeHint().height();
}

int TemplateCard::listTop(int w) const {
  return kCardInset + title_->heightForWidth(std::max(1, w - 2 * kCardInset)) + kFieldHeight;
}

int TemplateCard::listHeight() const {
  return kListGap + 2 * kListPadV + kOptionHeight * static_cast<int>(options_.size());
}

int TemplateCard::heightForWidth(int w) const {
  const int own = cardHeight(w);
  return open_ ? std::max(own, listTop(w) + listHeight()) : own;
}

QSize TemplateCard::sizeHint() const {
  const int w = width() > 0 ? width() : 380;
  return {w, heightForWidth(w)};
}

QSize TemplateCard::minimumSizeHint() const { return {0, heightForWidth(std::max(1, width()))}; }

void TemplateCard::resizeEvent(QResizeEvent*) { place(); }

void TemplateCard::place() {
  const int w = width();
  card_->setGeometry(0, 0, w, cardHeight(w));
  const int listW = std::max(0, w - 2 * kCardInset);
  list_->setGeometry(kCardInset, listTop(w), listW, listHeight());
  for (size_t i = 0; i < options_.size(); ++i) {
    options_[i]->setGeometry(kListPadH, kListGap + kListPadV + kOptionHeight * static_cast<int>(i),
                             std::max(0, listW - 2 * kListPadH), kOptionHeight);
  }
  list_->raise();
}

void TemplateCard::sync() {
  QString name = QStringLiteral("请选择模板");
  int current = st_.selected.empty() ? 0 : -1;
  for (size_t i = 0; i < st_.templates.size(); ++i) {
    if (!st_.selected.empty() && st_.templates[i].ID == st_.selected) {
      name = QString::fromStdString(st_.templates[i].Name);
      current = static_cast<int>(i) + 1;
      break;
    }
  }
  field_->setState(name, st_.tmplDropdownOpen);
  // A template added from a dropped file changes the catalogue.
  bool sameCatalogue = optionIDs_.size() == st_.templates.size();
  for (size_t i = 0; sameCatalogue && i < optionIDs_.size(); ++i)
    sameCatalogue = optionIDs_[i] == st_.templates[i].ID;
  if (!sameCatalogue) {
    buildOptions();
    place();
    updateGeometry();
  }
  const QString status = QString::fromStdString(st_.tmplStatus);
  if (status != status_->text() || status.isEmpty() != status_->isHidden()) {
    setStatus(status_, status, st_.tmplStatusKind);
    status_->setVisible(!status.isEmpty());
    place();
    updateGeometry();
  }
  if (batchRow_->isHidden() == !st_.selected.empty()) {
    batchRow_->setVisible(!st_.selected.empty());
    place();
    updateGeometry();
  }
  for (size_t i = 0; i < options_.size(); ++i) options_[i]->setCurrent(static_cast<int>(i) == current);
  if (open_ != st_.tmplDropdownOpen) {
    open_ = st_.tmplDropdownOpen;
    list_->setVisible(open_);
    place();
    updateGeometry();
  }
}

// --- Main screen ---

MainScreen::MainScreen(AppState& st, std::function<void()> requestFrame, QWidget* parent)
    : QWidget(parent), st_(st), requestFrame_(std::move(requestFrame)) {
  // Whatever a widget leaves unpainted shows the window's background colour.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, qcolor(colorBg));
  setPalette(pal);
  setAutoFillBackground(true);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  Topbar* bar = topbar(QStringLiteral("墨衡"), this);
  // The version is where a user who is asked for it looks: on the program's name.
  if (auto* name = bar->findChild<QLabel*>("topbarTitle"))
    name->setToolTip(QStringLiteral("墨衡 ") + QString::fromUtf8(programVersion()));
  root->addWidget(bar);

  auto* body = new Body(this);
  body_ = body;
  root->addWidget(body_, 1);
  if (st.ads.Enabled) bottom_ = new AdsBar(st, requestFrame_, this);
  else bottom_ = new AdsStrip(this);
  root->addWidget(bottom_);

  // Left column: a scrolling list of the three cards inside 16 dp of padding.
  left_ = new QWidget(body_);
  auto* leftLayout = new QVBoxLayout(left_);
  leftLayout->setContentsMargins(16, 16, 16, 16);
  scroll_ = new QScrollArea(left_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->verticalScrollBar()->setStyleSheet(thinScrollBarStyle());
  scroll_->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget();
  auto* cards = new QVBoxLayout(content);
  cards->setContentsMargins(0, 0, 0, 0);
  cards->setSpacing(0);
  cards->addWidget(buildExtractCard());
  cards->addSpacing(kCardGap);
  templateCard_ = new TemplateCard(st, requestFrame_, content);
  cards->addWidget(templateCard_);
  cards->addSpacing(kCardGap);
  fieldsCard_ = buildFieldsCard();
  cards->addWidget(fieldsCard_);
  cards->addStretch(1);
  scroll_->setWidget(content);
  // setWidget makes the content fill its background; the column's colour is to show through.
  content->setAutoFillBackground(false);
  leftLayout->addWidget(scroll_);
  QObject::connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
                   [this](int v) { st_.leftScroll.position = v; });

  preview_ = new PreviewPanel(st, requestFrame_, body_);

  body->onResize = [this] {
    const int lw = leftColumnWidth(body_->width());
    left_->setGeometry(0, 0, lw, body_->height());
    preview_->setGeometry(lw, 0, body_->width() - lw, body_->height());
    preview_->setVisible(body_->width() - lw > 0);
  };

  busy_ = new BusyCard(this);
  hint_ = new WordHint(st, requestFrame_, this);

  // The dismiss layer of the option list: every click that reaches the window counts, and
  // still goes on to the widget under the pointer.
  qApp->installEventFilter(this);
  // Keep the editor being typed into in view as the caret moves between fields.
  QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && scroll_->widget() && scroll_->widget()->isAncestorOf(now))
      scroll_->ensureWidgetVisible(now, 0, 24);
  });
}

MainScreen::~MainScreen() { qApp->removeEventFilter(this); }

QWidget* MainScreen::buildExtractCard() {
  auto* c = new Card();
  QVBoxLayout* col = c->content();
  col->addWidget(cardTitle(QStringLiteral("智能抽取（上传文档 → AI 填字段）"), c));
  col->addWidget(fieldLabel(QStringLiteral("内容源文档（.txt / .docx / .doc / .pdf）"), c));

  pickFile_ = primaryButton(QStringLiteral("选择文档"));
  sourceName_ = new ElidedLabel(QStringLiteral("未选择文件"), 12, QFont::Normal, colorTextMuted);
  sourceName_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  auto* row1 = new QHBoxLayout();
  row1->setSpacing(0);
  row1->addWidget(half(pickFile_, 2, c), 1, Qt::AlignVCenter);
  row1->addSpacing(10);
  row1->addWidget(half(sourceName_, 0, c), 1, Qt::AlignVCenter);
  col->addLayout(row1);
  col->addSpacing(8);

  autoDetect_ =
      new CheckBox(QStringLiteral("自动识别公文类型并匹配模板（忽略所选模板，由 AI 判定文种）"), c);
  autoDetect_->setChecked(st_.autoDetect);
  QObject::connect(autoDetect_, &QAbstractButton::toggled, this, [this](bool on) {
    st_.autoDetect = on;
    requestFrame_();
  });
  col->addWidget(autoDetect_);
  col->addSpacing(8);

  // 「抽取方式」: two boxes of which exactly one is on.
  col->addWidget(fieldLabel(QStringLiteral("抽取方式"), c));
  auto* methods = new QWidget(c);
  auto* methodRow = new QHBoxLayout(methods);
  methodRow->setContentsMargins(0, 0, 0, 0);
  methodRow->setSpacing(16);
  offline_ = new CheckBox(QStringLiteral("本机规则（不联网）"), methods);
  model_ = new CheckBox(QStringLiteral("大模型"), methods);
  for (CheckBox* b : {offline_, model_}) {
    b->setAutoExclusive(true);
    methodRow->addWidget(b);
  }
  methodRow->addStretch(1);
  offline_->setChecked(st_.offlineExtract);
  model_->setChecked(!st_.offlineExtract);
  QObject::connect(offline_, &QAbstractButton::toggled, this, [this](bool on) {
    st_.offlineExtract = on;
    requestFrame_();
  });
  col->addWidget(methods);
  col->addSpacing(8);

  extract_ = primaryButton(QStringLiteral("智能抽取并填入"));
  ai_ = primaryButton(QStringLiteral("AI 设置"));
  auto* row2 = new QHBoxLayout();
  row2->setSpacing(0);
  row2->addWidget(half(extract_, 2, c), 1);
  row2->addSpacing(10);
  row2->addWidget(half(ai_, 2, c), 1);
  col->addLayout(row2);

  extractStatus_ = statusText(QString(), "", c);
  extractStatus_->hide();
  col->addWidget(extractStatus_);

  QObject::connect(pickFile_, &QAbstractButton::clicked, this,
                   clickInto(st_.btnPickFile, requestFrame_));
  QObject::connect(extract_, &QAbstractButton::clicked, this,
                   clickInto(st_.btnExtract, requestFrame_));
  QObject::connect(ai_, &QAbstractButton::clicked, this, clickInto(st_.btnAI, requestFrame_));
  return c;
}

Card* MainScreen::buildFieldsCard() {
  auto* c = new Card();
  c->content()->addWidget(cardTitle(QStringLiteral("填写字段"), c));
  fieldsHint_ = hintText(QStringLiteral("请先选择模板，字段将自动出现。"), c);
  c->content()->addWidget(fieldsHint_);
  fieldsBox_ = new QVBoxLayout();
  fieldsBox_->setContentsMargins(0, 0, 0, 0);
  fieldsBox_->setSpacing(0);
  c->content()->addLayout(fieldsBox_);
  return c;
}

EditorField* MainScreen::editorFor(const std::string& field) const {
  auto it = editors_.find(field);
  return it == editors_.end() ? nullptr : it->second;
}

void MainScreen::syncFields() {
  fieldsHint_->setVisible(st_.fields.empty());
  std::vector<std::string> want;
  for (const std::string& name : st_.fields) {
    auto ed = st_.editors.find(name);
    if (ed == st_.editors.end()) continue;
    want.push_back(name);
    st_.editorClicks[name];  // a click record for every editor on first layout
    if (editors_.count(name)) continue;
    EditorOptions opts;
    opts.multiLine = isMultiLineField(name);
    opts.filter = ed->second.filter;
    auto* block = new QWidget(fieldsCard_);
    auto* l = new QVBoxLayout(block);
    l->setContentsMargins(0, 8, 0, 8);
    auto* field = new EditorField(QString::fromStdString(name),
                                  QString::fromStdString(fieldHint(name)), opts, block);
    field->bind(&ed->second, requestFrame_);
    l->addWidget(field);
    if (name == "空行") {
      autoBlank_ = new CheckBox(QStringLiteral("版记自动落底"), block);
      autoBlank_->setToolTip(
          QStringLiteral("按排版结果计算空行数，使版记最后一行落在末页最后一行"));
      autoBlank_->setChecked(st_.autoBlankLines);
      QObject::connect(autoBlank_, &QAbstractButton::toggled, this, [this](bool on) {
        st_.autoBlankLines = on;
        requestFrame_();
      });
      l->addSpacing(4);
      l->addWidget(autoBlank_);
    }
    block->hide();
    blocks_[name] = block;
    editors_[name] = field;
  }
  if (want != shown_) {
    for (const std::string& name : shown_) {
      fieldsBox_->removeWidget(blocks_[name]);
      blocks_[name]->hide();
    }
    for (const std::string& name : want) {
      fieldsBox_->addWidget(blocks_[name]);
      blocks_[name]->show();
    }
    shown_ = want;
  }
  for (const std::string& name : shown_) editors_[name]->sync();
  syncAutoBlank();
}

void MainScreen::syncAutoBlank() {
  EditorField* field = editorFor("空行");
  if (!field || !autoBlank_) return;
  autoBlank_->setVisible(st_.autoBlankApplies);
  if (autoBlank_->isChecked() != st_.autoBlankLines) {
    QSignalBlocker block(autoBlank_);
    autoBlank_->setChecked(st_.autoBlankLines);
  }
  const bool computed = st_.autoBlankActive();
  field->setComputed(computed, QString::fromStdString(st_.autoBlankValue));
  field->setHint(QString::fromStdString(computed ? "预览后自动计算" : fieldHint("空行")));
}

void MainScreen::syncWidgets() {
  if (st_.sourceFileName.empty()) {
    sourceName_->setFullText(QStringLiteral("未选择文件"));
    setLabelColor(sourceName_, colorTextMuted);
  } else {
    sourceName_->setFullText(QString::fromStdString(st_.sourceFileName));
    setLabelColor(sourceName_, colorTextSub);
  }
  if (autoDetect_->isChecked() != st_.autoDetect) {
    QSignalBlocker block(autoDetect_);
    autoDetect_->setChecked(st_.autoDetect);
  }
  if (offline_->isChecked() != st_.offlineExtract) {
    QSignalBlocker a(offline_), b(model_);
    offline_->setChecked(st_.offlineExtract);
    model_->setChecked(!st_.offlineExtract);
  }
  if (st_.extractStatus.empty()) {
    extractStatus_->hide();
  } else {
    setStatus(extractStatus_, QString::fromStdString(st_.extractStatus), st_.extractKind);
    extractStatus_->show();
  }
  templateCard_->sync();
  syncFields();
  preview_->sync();
  busyOverlay(*busy_, st_);
  wordHintOverlay(*hint_, st_);
}

void MainScreen::resizeEvent(QResizeEvent*) {
  busyOverlay(*busy_, st_);
  if (hint_->isVisible()) hint_->place();
}

bool MainScreen::eventFilter(QObject* obj, QEvent* e) {
  if (e->type() == QEvent::MouseButtonRelease && st_.tmplDropdownOpen && obj->isWindowType() &&
      obj == window()->windowHandle()) {
    ++st_.tmplDismiss.clicks;
    requestFrame_();
  }
  return false;
}

void layoutMain(AppState& st, MainScreen& screen) {
  // Clicks first, in a fixed order; every click queued since the last frame acts.
  while (st.btnAI.clicked()) openAISettings(st);
  while (st.btnPickFile.clicked()) st.pickSourceFile();
  while (st.btnExtract.clicked()) st.extractFromSource();
  while (st.btnExport.clicked()) st.generate();
  while (st.btnPDF.clicked()) st.exportPDF();
  while (st.btnOFD.clicked()) st.exportOFD();
  while (st.linkOpenFile.clicked()) st.openPath(st.exportedPath);
  while (st.linkOpenFolder.clicked()) st.openFolderOf(st.exportedPath);

  bool fieldClicked = false;
  while (st.tmplDropdownBtn.clicked()) {
    st.tmplDropdownOpen = !st.tmplDropdownOpen;
    fieldClicked = true;
  }
  while (st.btnWordHintOK.clicked()) st.showWordHint = false;

  bool chosen = false;
  for (size_t i = 0; i < st.tmplOptionClicks.size(); ++i) {
    while (st.tmplOptionClicks[i].clicked()) {
      if (i == 0) st.selectTemplate("");
      else if (i - 1 < st.templates.size()) st.selectTemplate(st.templates[i - 1].ID);
      st.tmplDropdownOpen = false;
      chosen = true;
    }
  }
  bool dismissed = false;
  while (st.tmplDismiss.clicked()) dismissed = true;
  if (st.tmplDropdownOpen && !fieldClicked && !chosen && dismissed) st.tmplDropdownOpen = false;

  st.detectFieldsChange();
  screen.syncWidgets();
}

}  // namespace kestrin
