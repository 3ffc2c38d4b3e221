// What the automatic blank lines cost beside the engine: the document laid out with and without
// them through the resident engine (two runs of the engine against one, once the template's
// text block is measured), and
// the reading of a laid-out PDF — rows of text and rules — which must stay small beside the
// engine's run.
//
// Run: build/bench/bench_layout [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "backend/base/embed_data.h"
#include "backend/base/fsutil.h"
#include "backend/office/auto_layout.h"
#include "backend/office/layout_rules.h"
#include "backend/office/pdf_layout.h"
#include "backend/service.h"
#include "backend/templates/template_fields.h"
#include "bench/bench_support.h"

namespace {

using namespace kestrin;

constexpr const char* kTemplate = "01.报告请示";

// A report of a page and a half.
FieldValues reportValues() {
  std::string body;
  for (int i = 1; i <= 20; ++i)
    body += "第" + std::to_string(i) + "段：为进一步做好预算执行工作，现将有关事项报告如下，请审阅。\n";
  return {{"机构名称", "某某市财政局"}, {"标题", "关于年度预算执行情况的报告"},
          {"主送机关", "市人民政府"},   {"正文", body},
          {"成文日期", "2025年3月1日"}, {"联系人", "张三"},
          {"联系电话", "010-12345678"}, {"抄送", "市委办公室，市人大常委会办公室"},
          {"空行", "0"}};
}

struct Setup {
  bench::DataFolder data;
  Setup() {
    PageFrame frame;
    (void)templatePageFrame(kTemplate, frame);  // measured once, as in a running program
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void layOut(benchmark::State& state, bool autoBlankLines) {
  setup();
  for (auto _ : state) {
    FieldValues values = reportValues();
    LaidOutDocument doc;
    if (Error err = LayOutDocument(kTemplate, values, {.autoBlankLines = autoBlankLines}, doc))
      return state.SkipWithError(err.message().c_str());
    state.counters["layouts"] = doc.layouts;
  }
}

void BM_LayOutByHand(benchmark::State& state) { layOut(state, false); }
void BM_LayOutWithAutomaticBlankLines(benchmark::State& state) { layOut(state, true); }

const std::string& reportPDF() {
  static const std::string pdf = [] {
    setup();
    FieldValues values = reportValues();
    LaidOutDocument doc;
    (void)LayOutDocument(kTemplate, values, {.autoBlankLines = true}, doc);
    return doc.pdf;
  }();
  return pdf;
}

void BM_ReadPDFLayout(benchmark::State& state) {
  const std::string& pdf = reportPDF();
  for (auto _ : state) {
    PDFLayout layout;
    if (readPDFLayout(pdf, layout)) return state.SkipWithError("no PDF");
    benchmark::DoNotOptimize(layout.rows.data());
  }
}

void BM_FindRulesOnLastPage(benchmark::State& state) {
  const std::string& pdf = reportPDF();
  PDFLayout layout;
  if (readPDFLayout(pdf, layout)) return state.SkipWithError("no PDF");
  for (auto _ : state) {
    std::vector<double> rules;
    if (horizontalRules(pdf, int(layout.pages.size()), 300, rules))
      return state.SkipWithError("render failed");
    benchmark::DoNotOptimize(rules.data());
  }
}

void office(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(BM_LayOutByHand)->Apply(office);
BENCHMARK(BM_LayOutWithAutomaticBlankLines)->Apply(office);
BENCHMARK(BM_ReadPDFLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRulesOnLastPage)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return kestrin::bench::officeBenchmarkMain(argc, argv); }
