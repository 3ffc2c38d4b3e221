// Batch generation from the window: the dialog's choices, reading the spreadsheet and running
// the batch on background tasks, cancelling, and the result.
#include <chrono>
#include <utility>

#include "app/platform/platform_text.h"
#include "app/state/model.h"
#include "backend/base/fsutil.h"
#include "backend/batch/batch_names.h"
#include "backend/templates/template_fields.h"

namespace kestrin {

namespace {

using Clock = std::chrono::steady_clock;

// The window shows progress at most this often; a batch at engine speed finishes several
// documents a second and each would otherwise be one queued update.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Only Field columns count as matched. Any other column counts as ignored unless it is Unnamed and
// holds no data, so empty unnamed columns are not mentioned. For example, two Field columns, one
// empty Unnamed and one Unnamed with data give "2 matched, 1 ignored".
std::string tableStatus(const BatchTable& t) {
  int used = 0, ignored = 0;
  for (const BatchColumn& c : t.columns) {
    if (c.use == ColumnUse::Field) ++used;
    else if (c.use != ColumnUse::Unnamed || c.hasData) ++ignored;
  }
  // The row count appears twice because each row yields one document.
  std::string s = "共 " + std::to_string(t.rows.size()) + " 行，将生成 " +
                  std::to_string(t.rows.size()) + " 份；" + std::to_string(used) + " 列已匹配";
  if (ignored > 0) s += "，" + std::to_string(ignored) + " 列忽略";
  return s;
}

}  // namespace

void AppState::openBatch() {
  checkUIThread("openBatch");
  // The dialog opens only from Closed, with a template selected and no busy phase.
  if (busy || selected.empty() || batch.phase != BatchPhase::Closed) return;
  if (batch.templateID != selected) {
    // The columns were matched to another template's fields.
    batch.templateID = selected;
    batch.rowsPath.clear();
    batch.rowsName.clear();
    batch.table.reset();
    batch.reading = false;
    // Bumping the sequence makes any read still running for the previous template drop its result
    // when it arrives. The folder, format and name pattern are kept.
    ++batch.readSeq;
    batch.status.clear();
    batch.statusKind.clear();
  }
  batch.phase = BatchPhase::Choosing;
}

void AppState::pickBatchRows() {
  checkUIThread("pickBatchRows");
  // An empty path means the dialog was dismissed, and then the state is left as it was.
  if (batch.phase != BatchPhase::Choosing || !dialogs.open) return;
  std::string path;
  Error err = dialogs.open("选择表格",
                           {{"表格", "*.xlsx;*.xls;*.ods;*.csv"}, {"所有文件", "*.*"}}, path);
  if (err) {
    batch.status = "打开错误: " + err.message();
    batch.statusKind = kStatusErr;
    return;
  }
  if (path.empty()) return;
  useBatchRows(path);
}

void AppState::useBatchRows(const std::string& path) {
  checkUIThread("useBatchRows");
  if (batch.phase != BatchPhase::Choosing) return;
  batch.startError.clear();
  batch.rowsPath = path;
  batch.rowsName = baseName(path);
  batch.table.reset();
  // Spreadsheets other than CSV are refused only once the office check has answered "missing";
  // before it answers, the read goes ahead.
  if (lowerExtension(path) != ".csv" && wordChecked && !wordAvailable) {
    batch.reading = false;
    batch.status = platform_text::kSheetNeedsOffice;
    batch.statusKind = kStatusErr;
    return;
  }
  batch.reading = true;
  batch.status = "正在读取表格…";
  batch.statusKind = kStatusBusy;
  const uint64_t seq = ++batch.readSeq;
  AppState* self = this;
  auto queue = uiQueue;
  runInBackground([self, queue, seq, path, id = batch.templateID] {
    auto table = std::make_shared<BatchTable>();
    std::vector<std::string> fields;
    Error err = GetTemplateFields(id, fields);
    // The template's fields are read first so that readBatchTable can match the columns to them.
    if (!err) err = readBatchTable(path, fields, *table);
    postUpdate(queue, [self, seq, err, table = std::shared_ptr<const BatchTable>(table)] {
      BatchState& b = self->batch;
      if (seq != b.readSeq) return;  // another spreadsheet was chosen meanwhile
      b.reading = false;
      if (err) {
        b.status = "读取表格失败: " + err.message();
        b.statusKind = kStatusErr;
        return;
      }
      b.table = table;
      b.status = tableStatus(*table);
      b.statusKind = kStatusOK;
    });
  });
}

// Choosing a folder clears startError, since a missing folder may have been the refusal shown.
void AppState::pickBatchFolder() {
  checkUIThread("pickBatchFolder");
  if (batch.phase != BatchPhase::Choosing || !dialogs.folder) return;
  std::string path;
  if (Error err = dialogs.folder("选择输出文件夹", path)) {
    batch.status = "打开错误: " + err.message();
    batch.statusKind = kStatusErr;
    return;
  }
  if (path.empty()) return;
  batch.outDir = path;
  batch.startError.clear();
}

void AppState::startBatch() {
  checkUIThread("startBatch");
  BatchState& b = batch;
  // Each refusal sets only startError and the phase stays Choosing. Checks run in order: table,
  // folder, office suite, fields, name pattern.
  if (b.phase != BatchPhase::Choosing || b.reading) return;
  auto refuse = [&b](const std::string& why) { b.startError = why; };
  if (!b.table) return refuse("请先选择表格");
  if (b.outDir.empty()) return refuse("请先选择输出文件夹");
  if (b.format != BatchFormat::Docx && wordChecked && !wordAvailable) {
    showWordHint = true;
    return refuse(b.format == BatchFormat::OFD   ? platform_text::kBatchOFDNeedsOffice
                  : b.format == BatchFormat::All ? platform_text::kBatchPDFAndOFDNeedOffice
                                                 : platform_text::kBatchPDFNeedsOffice);
  }
  std::vector<std::string> fields;
  if (Error err = GetTemplateFields(b.templateID, fields)) return refuse(err.message());
  // An empty pattern is checked as kDefaultNamePattern, while options carry the text as typed.
  if (Error err = checkNamePattern(b.namePattern.text.empty() ? kDefaultNamePattern
                                                               : b.namePattern.text,
                                   fields))
    return refuse(err.message());

  BatchOptions options;
  options.templateID = b.templateID;
  options.outDir = b.outDir;
  options.format = b.format;
  options.namePattern = b.namePattern.text;
  options.overwrite = b.overwrite;
  b.phase = BatchPhase::Running;
  b.progress = BatchProgress{};
  b.progress.total = int(b.table->rows.size());
  // Each run gets a fresh flag that the task and cancelBatch share; it is dropped again when the
  // run reports Done.
  b.cancel = std::make_shared<std::atomic<bool>>(false);
  b.cancelling = false;
  b.result = BatchResult{};
  b.runError.clear();
  b.startError.clear();

  AppState* self = this;
  auto queue = uiQueue;
  runInBackground([self, queue, run = services.runBatch, table = b.table, options,
                   cancel = b.cancel] {
    BatchHooks hooks;
    hooks.cancel = cancel.get();
    // A zero time point makes the first report pass the interval check.
    Clock::time_point last{};
    // Calls come one at a time, so last needs no lock.
    hooks.progress = [self, queue, &last](const BatchProgress& p) {
      const Clock::time_point now = Clock::now();
      // The final report (done equal to total) is always posted, so the finished count is shown
      // even within the interval.
      if (p.done < p.total && now - last < kProgressInterval) return;
      last = now;
      postUpdate(queue, [self, p] {
        // Reports that arrive after the run has finished are not applied.
        if (self->batch.phase == BatchPhase::Running) self->batch.progress = p;
      });
    };
    BatchResult result;
    Error err = run(*table, options, hooks, result);
    // Done is posted whether the run failed, was cancelled or succeeded; runError stays empty on
    // success.
    postUpdate(queue, [self, err, result = std::move(result)] {
      BatchState& b = self->batch;
      b.phase = BatchPhase::Done;
      b.result = result;
      b.runError = err ? err.message() : "";
      b.cancel.reset();
      b.cancelling = false;
    });
  });
}

void AppState::cancelBatch() {
  checkUIThread("cancelBatch");
  // Only the flag is set; the run stops on its own and still ends through the Done update above.
  if (batch.phase != BatchPhase::Running || !batch.cancel) return;
  batch.cancel->store(true);
  batch.cancelling = true;
}

void AppState::closeBatch() {
  checkUIThread("closeBatch");
  // A running batch cannot be closed. The choices made stay, so reopening with the same template
  // keeps the table that was read.
  if (batch.phase == BatchPhase::Running) return;
  batch.phase = BatchPhase::Closed;
}

}  // namespace kestrin
