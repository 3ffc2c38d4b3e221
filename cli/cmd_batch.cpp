// kestrin batch: one document per row of a spreadsheet.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "backend/batch/batch.h"
#include "backend/batch/batch_rows.h"
#include "backend/office/wordcom.h"
#include "backend/templates/template_fields.h"
#include "cli/commands.h"

namespace kestrin::cli {

namespace {

// rows holds the spreadsheet path; every other setting goes straight into the options handed to
// RunBatch.
struct BatchArgs {
  std::string rows;
  BatchOptions options;
};

// Only one to four decimal digits with no sign pass, so the value stays within 1 to 9999; "0" or
// "0000" fail the final check, and "007" gives 7.
bool parseJobs(const std::string& text, int& out) {
  if (text.empty() || text.size() > 4) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return out >= 1;
}

// A value option takes the next argument even if it starts with "-". The first operand is the
// template ID and any further one is an error. After the loop the required inputs are checked in
// the order template, rows, output folder, so only the first missing one is reported.
bool parseBatchArgs(const Args& args, BatchArgs& out, std::string& problem) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool isOption = args.isOption(i);
    if (isOption && a == "--overwrite") {
      out.options.overwrite = true;
    } else if (isOption && (a == "--rows" || a == "-o" || a == "--format" || a == "--name" ||
                            a == "--jobs" || a == "--shard")) {
      if (i + 1 >= args.size()) {
        problem = a + " 后缺少参数";
        return false;
      }
      const std::string& v = args[++i];
      if (a == "--rows") {
        out.rows = v;
      } else if (a == "-o") {
        out.options.outDir = v;
      } else if (a == "--name") {
        out.options.namePattern = v;
      } else if (a == "--format") {
        if (!parseBatchFormat(v, out.options.format)) {
          problem = "--format 只能是 docx、pdf、ofd、both 或 all: " + v;
          return false;
        }
      } else if (a == "--jobs") {
        if (!parseJobs(v, out.options.jobs)) {
          problem = "--jobs 需要 1 到 9999 之间的整数: " + v;
          return false;
        }
      } else if (!parseShard(v, out.options)) {
        problem = "--shard 需要 K/N 形式，且 0 ≤ K < N: " + v;
        return false;
      }
    } else if (isOption) {
      problem = "未知选项: " + a;
      return false;
    } else if (out.options.templateID.empty()) {
      out.options.templateID = a;
    } else {
      problem = "多余的参数: " + a;
      return false;
    }
  }
  if (out.options.templateID.empty()) problem = "缺少模板 ID";
  else if (out.rows.empty()) problem = "缺少 --rows 表格文件";
  else if (out.options.outDir.empty()) problem = "缺少 -o 输出文件夹";
  return problem.empty();
}

// ProgressBar draws "[#####-----] 12 / 50 份 · 3.2 份/秒 · 剩余约 0:12" over itself on standard
// error, at most ten times a second and always for the last row.
class ProgressBar {
 public:
  void draw(const BatchProgress& p) {
    auto now = std::chrono::steady_clock::now();
    // A redraw is skipped if under 100 ms passed since the last one, but the first draw and the
    // draw where done reaches total always happen.
    if (p.done < p.total && drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    constexpr int kWidth = 24;
    // With total zero the bar shows full; for 12 of 50, 12/50*24 = 5.76 is truncated to 5 '#'
    // characters.
    const int filled = p.total > 0 ? int(double(p.done) / p.total * kWidth) : kWidth;
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kWidth - filled), '-');
    // "\r" returns to the start of the line and "\033[K" clears whatever remains of a longer
    // earlier line.
    std::fprintf(stderr, "\r[%s] %s\033[K", bar.c_str(),
                 batchProgressText(p.done, p.total, p.seconds).c_str());
    std::fflush(stderr);
  }
  // finish ends the bar's line, so that what follows starts on a line of its own.
  void finish() {
    if (drawn_) std::fprintf(stderr, "\n");
  }

 private:
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

int cmdBatch(const Args& args) {
  BatchArgs a;
  std::string problem;
  if (!parseBatchArgs(args, a, problem)) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return usageError();
  }
  std::vector<std::string> fields;
  if (Error err = GetTemplateFields(a.options.templateID, fields)) return failure(err.message());
  BatchTable table;
  if (Error err = readBatchTable(a.rows, fields, table)) return failure(err.message());
  for (const std::string& note : ignoredColumnNotes(table, a.options.templateID))
    std::fprintf(stderr, "%s\n", note.c_str());

  ProgressBar bar;
  BatchHooks hooks;
  // Progress is drawn only when standard error is a terminal, so redirected output gets no
  // carriage-return lines.
  if (::isatty(STDERR_FILENO)) hooks.progress = [&bar](const BatchProgress& p) { bar.draw(p); };
  BatchResult result;
  Error err = RunBatch(table, a.options, hooks, result);
  // finish runs before any error is printed, so the message starts on a line of its own.
  bar.finish();
  if (err) return failure(err.message());
  // When endingBySignal is true, the failures and summary are skipped and the status is 1.
  if (endingBySignal()) return 1;

  for (const BatchFailure& f : result.failures)
    std::fprintf(stderr, "第 %d 行: %s\n", f.row, f.reason.c_str());
  char took[64];
  std::snprintf(took, sizeof took, "，用时 %.1f 秒", result.seconds);
  std::fprintf(stderr, "%s%s\n", batchSummary(result).c_str(), took);
  // The status is 1 when any row failed, even if the other rows were written.
  return result.failures.empty() ? 0 : 1;
}

}  // namespace kestrin::cli
