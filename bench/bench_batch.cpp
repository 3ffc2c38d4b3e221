// Batch generation at its two costs: 50 letters to PDF with two workers side by side, against
// the same 50 letters made one after another by 50 runs of `kestrin pdf`, as a script would
// make them; and the fill-only batch to .docx, which shows what is left besides the office
// engine. Each office run costs seconds, so every benchmark runs a single iteration.
//
// Run: build/bench/bench_batch [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "backend/base/childproc_linux.h"
#include "backend/base/embed_data.h"
#include "backend/base/fsutil.h"
#include "backend/batch/batch.h"
#include "backend/service.h"
#include "backend/templates/template_fields.h"
#include "bench/bench_support.h"

namespace {

using namespace kestrin;

constexpr const char* kTemplate = "02.函件";
constexpr int kRows = 50;

struct Setup {
  bench::DataFolder data;
  BatchTable table;
  Setup() {
    // Fifty letters to fifty addressees, each with a body of three paragraphs.
    std::string csv = "机构名称,标题,主送机关,正文,落款单位,成文日期,联系人,联系电话\n";
    for (int i = 1; i <= kRows; ++i) {
      const std::string n = std::to_string(i);
      csv += "某市应急管理局,关于商请协助开展安全生产检查的函（第" + n + "号）,某市第" + n +
             "运输公司,\"为进一步做好安全生产工作，我局拟于近期开展全市安全生产大检查。\n"
             "现商请贵单位派员参加检查组，协助对重点企业开展检查。\n"
             "请于本月底前将参加人员名单报送我局。\",某市应急管理局,2026年3月1日,张三,010-12345678\n";
    }
    std::vector<std::string> fields;
    if (GetTemplateFields(kTemplate, fields) || tableFromCSV(csv, fields, table)) std::abort();
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void runBatch(benchmark::State& state, BatchFormat format, int jobs) {
  Setup& s = setup();
  for (auto _ : state) {
    std::string out;
    if (makeTempDir("kestrin-bench-out-", out)) return state.SkipWithError("no temporary folder");
    BatchOptions o;
    o.templateID = kTemplate;
    o.outDir = out;
    o.format = format;
    o.jobs = jobs;
    BatchResult r;
    Error err = RunBatch(s.table, o, {}, r);
    removeAll(out);
    if (err) return state.SkipWithError(err.message().c_str());
    if (r.written != kRows) {
      const std::string why = batchSummary(r) + (r.failures.empty() ? "" : ": " + r.failures[0].reason);
      return state.SkipWithError(why.c_str());
    }
  }
  state.counters["docs_per_s"] = benchmark::Counter(double(kRows) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

void BM_Batch50ToPDFOnTwoWorkers(benchmark::State& state) { runBatch(state, BatchFormat::PDF, 2); }

void BM_Batch50ToDocxOnTwoWorkers(benchmark::State& state) {
  runBatch(state, BatchFormat::Docx, 2);
}

// The same fifty letters by fifty runs of the command-line tool, one after another.
void BM_FiftyKestrinPdfRuns(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    std::string out;
    if (makeTempDir("kestrin-bench-out-", out)) return state.SkipWithError("no temporary folder");
    for (const BatchRow& row : s.table.rows) {
      ChildSpec child;
      child.program = KESTRIN_CLI;
      child.args = {"pdf", kTemplate, "-o", joinPath(out, std::to_string(row.number) + ".pdf")};
      for (size_t k = 0; k < s.table.fields.size(); ++k)
        child.args.insert(child.args.end(), {"--set", s.table.fields[k] + "=" + row.cells[k]});
      child.env = {{"APPDATA", s.data.home}};
      ChildOutcome outcome = runChild(child);
      if (!outcome.succeeded()) {
        removeAll(out);
        return state.SkipWithError("kestrin pdf failed");
      }
    }
    removeAll(out);
  }
  state.counters["docs_per_s"] = benchmark::Counter(double(kRows) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

void once(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
}

BENCHMARK(BM_Batch50ToDocxOnTwoWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Batch50ToPDFOnTwoWorkers)->Apply(once);
BENCHMARK(BM_FiftyKestrinPdfRuns)->Apply(once);

}  // namespace

int main(int argc, char** argv) { return kestrin::bench::officeBenchmarkMain(argc, argv); }
