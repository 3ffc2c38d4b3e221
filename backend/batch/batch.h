// batch.h — one template, one document per row of a spreadsheet: every row goes through the
// same fill and PDF export as a single document, several workers side by side.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/batch/batch_rows.h"
#include "backend/templates/fields.h"

namespace kestrin {

// BatchFormat is what each row becomes.
// Both is .docx and .pdf, All is .docx, .pdf and .ofd. The batch dialog offers the first three
// by their order.
enum class BatchFormat { Docx, PDF, Both, OFD, All };

// parseBatchFormat reads "docx", "pdf", "ofd", "both" or "all"; it returns false for anything
// else.
bool parseBatchFormat(const std::string& text, BatchFormat& out);

// BatchOptions is what a batch is asked to do.
struct BatchOptions {
  std::string templateID;
  std::string outDir;  // created when missing
  BatchFormat format = BatchFormat::Docx;
  std::string namePattern;  // "" for the default, {{标题}}
  int jobs = 0;             // workers side by side; 0 for the number of cores
  int shardIndex = 0;       // with shardCount, only the rows whose number % shardCount is
  int shardCount = 1;       // shardIndex are made
  bool overwrite = false;   // replace files already in outDir instead of leaving them
};

// parseShard reads "K/N" (0 <= K < N) into the options; it returns false for anything else.
bool parseShard(const std::string& text, BatchOptions& out);

// BatchItem is one document of a batch: its row and the file name it gets, without extension.
struct BatchItem {
  size_t index = 0;  // in BatchTable::rows
  int row = 0;       // the row's number
  std::string stem;
};

// BatchFailure is a row whose documents could not all be made, and why.
struct BatchFailure {
  int row = 0;
  std::string reason;
};

// BatchProgress is reported after each row. done counts every row finished, whatever the outcome.
struct BatchProgress {
  int done = 0, total = 0;
  int written = 0, skipped = 0, failed = 0;
  double seconds = 0;  // since the batch started
};

// BatchResult is the outcome of a batch.
struct BatchResult {
  int total = 0;    // rows of this shard
  int written = 0;  // rows whose documents were made
  int skipped = 0;  // rows whose files were all in the folder already (and not replaced)
  std::vector<BatchFailure> failures;  // by row number
  bool cancelled = false;              // stopped by the cancel flag before every row was done
  double seconds = 0;
  std::string firstFile;  // a file written for the lowest row that got one ("" for none)
};

// PDFConverter lays out one filled .docx held in memory and stores the PDF's bytes in pdf,
// as docxBytesToPDF does.
using PDFConverter = std::function<Error(std::string_view docx, std::string& pdf)>;

// engineConverter is the converter a worker owns by default: the first worker (0) uses the
// program's resident engine, every other one an engine of its own, so that the workers lay
// out their documents side by side. An engine of its own ends with the last copy of the
// converter.
PDFConverter engineConverter(int worker);

// BatchHooks connect a batch to its caller.
struct BatchHooks {
  // progress is called after every row, one call at a time, on a worker's thread.
  std::function<void(const BatchProgress&)> progress;
  // cancel, when set, stops the batch: each worker finishes its row in progress and takes no
  // other; what is written stays.
  const std::atomic<bool>* cancel = nullptr;
  // makeConverter gives each worker (numbered from 0) the converter it owns for its whole
  // run; by default engineConverter.
  std::function<PDFConverter(int worker)> makeConverter;
};

// planBatch gives the rows of this shard, in order, with their file names: the pattern
// expanded with the row's values after the field defaults, made safe (safeFileStem), the row
// number where that leaves nothing, and "（2）", "（3）" … for equal names. The names are
// given over all rows before the shard is taken, so every machine of a sharded batch names
// each row as a single run would. It fails when the template is unknown or the pattern
// names no field.
Error planBatch(const BatchTable& table, const BatchOptions& options, std::vector<BatchItem>& plan);

// RunBatch makes the documents of the planned rows in options.outDir. Each row is filled
// exactly as the single export fills it (the field defaults, then the fill in export mode);
// a PDF is laid out by the worker's converter, and an OFD written from that PDF (PdfToOfd). Files are written whole or not at all; one
// that is already there stays and its row counts as skipped, unless options.overwrite. A row
// that fails is recorded with its number and reason, and the other rows go on. It fails
// only when the batch cannot start: planBatch's errors, an output folder that cannot be
// made, a template that cannot be read.
Error RunBatch(const BatchTable& table, const BatchOptions& options, const BatchHooks& hooks,
               BatchResult& result);

// batchProgressText is the progress of a batch in one line: "12 / 50 份 · 3.2 份/秒 · 剩余约
// 0:12", without the rate and the time left until a document is done.
std::string batchProgressText(int done, int total, double seconds);

// batchSummary is the one line that sums a batch up: "已生成 48 份，失败 2 份", with
// "，跳过 3 份（文件已存在）" when files were left as they were and "（已取消，N 份未处理）"
// after a cancel.
std::string batchSummary(const BatchResult& result);

}  // namespace kestrin
