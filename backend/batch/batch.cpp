#include "backend/batch/batch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "backend/base/fsutil.h"
#include "backend/base/zipio.h"
#include "backend/batch/batch_names.h"
#include "backend/base/version.h"
#include "backend/ofd/ofd_writer.h"
#include "backend/templates/field_defaults.h"
#include "backend/templates/fill.h"
#include "backend/templates/template_fields.h"
#include "backend/templates/templates.h"

namespace kestrin {

namespace {

constexpr int kMaxJobs = 32;
constexpr size_t kMaxTemplateBytes = size_t(64) << 20;

using Clock = std::chrono::steady_clock;

// rowValues is the map the window would fill for this row: every field of the template,
// empty unless a column gives it.
FieldValues rowValues(const BatchTable& table, const std::vector<std::string>& fields,
                      const BatchRow& row) {
  FieldValues values;
  for (const std::string& f : fields) values[f];
  for (size_t k = 0; k < table.fields.size() && k < row.cells.size(); ++k)
    values[table.fields[k]] = row.cells[k];
  return values;
}

Error planWithFields(const BatchTable& table, const BatchOptions& options,
                     const std::vector<std::string>& fields, std::vector<BatchItem>& plan) {
  plan.clear();
  const std::string pattern =
      options.namePattern.empty() ? std::string(kDefaultNamePattern) : options.namePattern;
  if (Error err = checkNamePattern(pattern, fields)) return err;
  if (options.shardCount < 1 || options.shardIndex < 0 || options.shardIndex >= options.shardCount)
    return Error::New("分片参数无效: " + std::to_string(options.shardIndex) + "/" +
                      std::to_string(options.shardCount));
  BatchNamer namer;
  for (size_t i = 0; i < table.rows.size(); ++i) {
    const BatchRow& row = table.rows[i];
    FieldValues values = rowValues(table, fields, row);
    applyFieldDefaults(options.templateID, values);
    std::string stem = safeFileStem(expandNamePattern(pattern, values, row.number));
    if (stem.empty()) stem = std::to_string(row.number);
    stem = namer.unique(stem);
    if (row.number % options.shardCount == options.shardIndex)
      plan.push_back({i, row.number, std::move(stem)});
  }
  return {};
}

enum class RowOutcome { Written, Skipped, Failed };

// RowJob is what every worker shares: the batch, read-only.
struct RowJob {
  const BatchTable& table;
  const BatchOptions& options;
  const std::vector<std::string>& fields;
  bool wantDocx, wantPDF, wantOFD;
};

// commit writes one output file. A file that is there already stays unless the batch
// replaces files; existed then reports it.
Error commit(const RowJob& job, const std::string& path, std::string_view bytes, bool& existed) {
  existed = false;
  if (job.options.overwrite) return writeFileAtomic(path, bytes, 0644);
  Error err = writeFileNew(path, bytes, existed, 0644);
  return existed ? Error{} : err;
}

// needed reports whether the file at path is to be written; a folder in its place fails.
Error needed(const RowJob& job, bool wanted, const std::string& path, bool& need) {
  need = false;
  if (!wanted) return {};
  if (isDirectory(path)) return Error::New("写出文件失败: 已有同名文件夹 " + path);
  need = job.options.overwrite || !pathExists(path);
  return {};
}

// makeRow makes the documents of one row; reason receives why the row failed, made the path of
// a file it wrote.
RowOutcome makeRow(const RowJob& job, const BatchItem& item, const ZipArchive& tmpl,
                   const PDFConverter& convert, std::string& reason, std::string& made) {
  auto fail = [&reason](const Error& err) {
    reason = err.message();
    return RowOutcome::Failed;
  };
  const std::string base = joinPath(job.options.outDir, item.stem);
  const std::string docxPath = base + ".docx", pdfPath = base + ".pdf", ofdPath = base + ".ofd";
  bool needDocx = false, needPDF = false, needOFD = false;
  if (Error err = needed(job, job.wantDocx, docxPath, needDocx)) return fail(err);
  if (Error err = needed(job, job.wantPDF, pdfPath, needPDF)) return fail(err);
  if (Error err = needed(job, job.wantOFD, ofdPath, needOFD)) return fail(err);
  if (!needDocx && !needPDF && !needOFD) return RowOutcome::Skipped;

  FieldValues values = rowValues(job.table, job.fields, job.table.rows[item.index]);
  applyFieldDefaults(job.options.templateID, values);
  std::string docx;
  if (Error err = fillTemplateArchive(tmpl, values, /*preview=*/false, docx))
    return fail(Error::Wrap("填充失败", err));
  bool wrote = false, existed = false;
  if (needDocx) {
    if (Error err = commit(job, docxPath, docx, existed))
      return fail(Error::Wrap("写出文件失败", err));
    wrote = !existed;
    if (wrote) made = docxPath;
  }
  if (needPDF || needOFD) {
    // One layout serves both: the OFD is written from the same PDF.
    std::string pdf;
    if (Error err = convert(docx, pdf))
      return fail(Error::Wrap(needPDF ? "导出 PDF 失败" : "导出 OFD 失败", err));
    if (needPDF) {
      if (Error err = commit(job, pdfPath, pdf, existed))
        return fail(Error::Wrap("写出文件失败", err));
      if (!existed && made.empty()) made = pdfPath;
      wrote = wrote || !existed;
    }
    if (needOFD) {
      OfdInfo info;
      info.title = values["标题"];
      info.creatorVersion = programVersion();
      std::string ofd;
      if (Error err = PdfToOfd(pdf, info, ofd)) return fail(Error::Wrap("导出 OFD 失败", err));
      if (Error err = commit(job, ofdPath, ofd, existed))
        return fail(Error::Wrap("写出文件失败", err));
      if (!existed && made.empty()) made = ofdPath;
      wrote = wrote || !existed;
    }
  }
  return wrote ? RowOutcome::Written : RowOutcome::Skipped;
}

}  // namespace

bool parseBatchFormat(const std::string& text, BatchFormat& out) {
  if (text == "docx") out = BatchFormat::Docx;
  else if (text == "pdf") out = BatchFormat::PDF;
  else if (text == "ofd") out = BatchFormat::OFD;
  else if (text == "both") out = BatchFormat::Both;
  else if (text == "all") out = BatchFormat::All;
  else return false;
  return true;
}

bool parseShard(const std::string& text, BatchOptions& out) {
  size_t slash = text.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 >= text.size()) return false;
  auto number = [](std::string_view s, int& n) {
    if (s.empty() || s.size() > 9) return false;
    n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    return true;
  };
  int k = 0, n = 0;
  if (!number(std::string_view(text).substr(0, slash), k) ||
      !number(std::string_view(text).substr(slash + 1), n) || n < 1 || k >= n)
    return false;
  out.shardIndex = k;
  out.shardCount = n;
  return true;
}

Error planBatch(const BatchTable& table, const BatchOptions& options, std::vector<BatchItem>& plan) {
  std::vector<std::string> fields;
  if (Error err = GetTemplateFields(options.templateID, fields)) return err;
  return planWithFields(table, options, fields, plan);
}

Error RunBatch(const BatchTable& table, const BatchOptions& options, const BatchHooks& hooks,
               BatchResult& result) {
  result = BatchResult{};
  const Clock::time_point start = Clock::now();
  std::string templatePath;
  if (Error err = resolveFillTemplateFile(options.templateID, templatePath)) return err;
  std::vector<std::string> fields;
  if (Error err = GetTemplateFields(options.templateID, fields)) return err;
  std::vector<BatchItem> plan;
  if (Error err = planWithFields(table, options, fields, plan)) return err;
  // The template is read once: a file changed while the batch runs cannot make its
  // documents differ from one another.
  std::string templateBytes;
  if (Error err = readFile(templatePath, templateBytes, kMaxTemplateBytes))
    return Error::Wrap("读取模板失败", err);
  {
    ZipArchive check;
    if (Error err = openZipBytes(templateBytes, check)) return Error::Wrap("读取模板失败", err);
  }
  if (Error err = makeDirs(options.outDir)) return err;
  // Half-written copies that a killed run left in the folder go before this one writes.
  removeStaleSiblingTemps(options.outDir);

  result.total = int(plan.size());
  if (plan.empty()) return {};
  int jobs = options.jobs > 0 ? options.jobs : int(std::max(1u, std::thread::hardware_concurrency()));
  jobs = std::clamp(jobs, 1, std::min(kMaxJobs, int(plan.size())));

  const BatchFormat f = options.format;
  const RowJob job{table, options, fields,
                   f == BatchFormat::Docx || f == BatchFormat::Both || f == BatchFormat::All,
                   f == BatchFormat::PDF || f == BatchFormat::Both || f == BatchFormat::All,
                   f == BatchFormat::OFD || f == BatchFormat::All};
  std::atomic<size_t> next{0};
  std::atomic<int> workerNumber{0};
  std::mutex mu;  // guards result and serialises the progress calls
  BatchProgress progress;
  progress.total = result.total;

  int firstRow = -1;  // the row of result.firstFile, under mu
  auto worker = [&] {
    ZipArchive tmpl;
    Error openErr = openZipBytes(templateBytes, tmpl);
    PDFConverter convert;
    if (job.wantPDF || job.wantOFD) {
      const int w = workerNumber.fetch_add(1);
      convert = hooks.makeConverter ? hooks.makeConverter(w) : engineConverter(w);
    }
    for (;;) {
      if (hooks.cancel && hooks.cancel->load()) break;
      size_t i = next.fetch_add(1);
      if (i >= plan.size()) break;
      std::string reason, made;
      RowOutcome outcome = openErr ? RowOutcome::Failed
                                   : makeRow(job, plan[i], tmpl, convert, reason, made);
      if (openErr) reason = Error::Wrap("读取模板失败", openErr).message();
      std::lock_guard<std::mutex> lock(mu);
      switch (outcome) {
        case RowOutcome::Written:
          ++result.written;
          if (firstRow < 0 || plan[i].row < firstRow) {
            firstRow = plan[i].row;
            result.firstFile = made;
          }
          break;
        case RowOutcome::Skipped: ++result.skipped; break;
        case RowOutcome::Failed: result.failures.push_back({plan[i].row, reason}); break;
      }
      progress.done = result.written + result.skipped + int(result.failures.size());
      progress.written = result.written;
      progress.skipped = result.skipped;
      progress.failed = int(result.failures.size());
      progress.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (hooks.progress) hooks.progress(progress);
    }
  };
  std::vector<std::thread> threads;
  for (int w = 1; w < jobs; ++w) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();

  std::sort(result.failures.begin(), result.failures.end(),
            [](const BatchFailure& a, const BatchFailure& b) { return a.row < b.row; });
  const int done = result.written + result.skipped + int(result.failures.size());
  result.cancelled = done < result.total;
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {};
}

std::string batchProgressText(int done, int total, double seconds) {
  std::string s = std::to_string(done) + " / " + std::to_string(total) + " 份";
  if (done <= 0 || seconds <= 0) return s;
  const double rate = done / seconds;
  const long left = long((total - done) / rate + 0.5);
  char buf[96];
  if (left >= 3600)
    std::snprintf(buf, sizeof buf, " · %.1f 份/秒 · 剩余约 %ld:%02ld:%02ld", rate, left / 3600,
                  left / 60 % 60, left % 60);
  else
    std::snprintf(buf, sizeof buf, " · %.1f 份/秒 · 剩余约 %ld:%02ld", rate, left / 60, left % 60);
  return s + buf;
}

std::string batchSummary(const BatchResult& result) {
  std::string line = "已生成 " + std::to_string(result.written) + " 份，失败 " +
                     std::to_string(result.failures.size()) + " 份";
  if (result.skipped > 0) line += "，跳过 " + std::to_string(result.skipped) + " 份（文件已存在）";
  if (result.cancelled) {
    const int left = result.total - result.written - result.skipped - int(result.failures.size());
    line += "（已取消，" + std::to_string(left) + " 份未处理）";
  }
  return line;
}

}  // namespace kestrin
