// The real-layout preview and the PDF export, end to end and step by step: where the seconds
// of a preview go (engine start, layout, page drawing, PNG encoding). Each office run takes
// about a second, so every benchmark runs a few single iterations and reports the median.
//
// Run: build/bench/bench_office [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "backend/base/embed_data.h"
#include "backend/base/fsutil.h"
#include "backend/base/pngio.h"
#include "backend/office/docpages.h"
#include "backend/office/office_linux.h"
#include "backend/office/pdfpages.h"
#include "backend/office/preview_image.h"
#include "backend/office/renderer_mode.h"
#include "backend/office/wordcom.h"
#include "backend/service.h"
#include "backend/templates/templates.h"

namespace {

using namespace kestrin;

constexpr const char* kTemplate = "02.函件";

// Values a user would type for a letter: one page with a few paragraphs.
FieldValues letterValues() {
  return {
      {"机构名称", "某市应急管理局"},
      {"文号", "某应急函〔2026〕12号"},
      {"标题", "关于商请协助开展安全生产检查的函"},
      {"主送机关", "某市交通运输局"},
      {"正文",
       "为进一步做好安全生产工作，我局拟于近期开展全市安全生产大检查。\n"
       "现商请贵局派员参加检查组，协助对交通运输领域重点企业开展检查。\n"
       "请于本月底前将参加人员名单报送我局。"},
      {"落款单位", "某市应急管理局"},
      {"成文日期", "2026年3月1日"},
      {"联系人", "张三"},
      {"联系电话", "010-12345678"},
  };
}

// Setup points the data folder at a private temporary folder with the built-in templates.
struct Setup {
  std::string home;
  Setup() {
    if (makeTempDir("kestrin-bench-", home)) std::abort();
    ::setenv("APPDATA", home.c_str(), 1);
    ensureEmbeddedData();
    Init();
  }
  ~Setup() { removeAll(home); }
};

Setup& setup() {
  static Setup s;
  return s;
}

std::string templatePath() {
  setup();
  std::string path;
  (void)resolveFillTemplateFile(kTemplate, path);
  return path;
}

void BM_PreviewPages(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    FieldValues values = letterValues();
    std::vector<std::string> pages;
    if (Error err = PreviewPages(kTemplate, values, pages)) {
      state.SkipWithError(err.message().c_str());
      return;
    }
    benchmark::DoNotOptimize(pages.data());
  }
}

void BM_ExportPDF(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    FieldValues values = letterValues();
    std::string pdf;
    if (Error err = ExportPDF(kTemplate, values, pdf)) {
      state.SkipWithError(err.message().c_str());
      return;
    }
    benchmark::DoNotOptimize(pdf.data());
  }
}

// The engine's fixed cost: LibreOffice starting with a fresh profile and converting a
// document with one empty paragraph.
void BM_EngineStartEmptyDocument(benchmark::State& state) {
  std::string dir;
  if (makeTempDir("kestrin-bench-", dir)) return state.SkipWithError("no temporary folder");
  const std::string docx = templatePath();
  // The smallest document the engine accepts: the template with its content left as it is
  // would measure the layout too, so an empty text document stands in.
  std::string empty = joinPath(dir, "empty.txt");
  (void)writeFile(empty, "");
  for (auto _ : state) {
    std::string pdf;
    OfficeResult r = officeConvert(empty, "pdf:writer_pdf_Export", false, pdf);
    if (r.failed != OfficeStep::None) return state.SkipWithError(r.cause.message().c_str());
  }
  removeAll(dir);
}

// Start plus the layout of the (unfilled) letter template.
void BM_EngineLetterToPDF(benchmark::State& state) {
  const std::string docx = templatePath();
  for (auto _ : state) {
    std::string pdf;
    OfficeResult r = officeConvert(docx, "pdf:writer_pdf_Export", true, pdf);
    if (r.failed != OfficeStep::None) return state.SkipWithError(r.cause.message().c_str());
  }
}

// letterPDF is the letter template laid out once.
const std::string& letterPDF() {
  static const std::string pdf = [] {
    std::string out;
    (void)officeConvert(templatePath(), "pdf:writer_pdf_Export", true, out);
    return out;
  }();
  return pdf;
}

void BM_DrawPageAt200DPI(benchmark::State& state) {
  const std::string& pdf = letterPDF();
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(pdf.data(), int(pdf.size())));
  if (!doc) return state.SkipWithError("no PDF");
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  for (auto _ : state) {
    RGBAImage img;
    if (renderPDFPage(*page, kPageDPI, img)) return state.SkipWithError("render failed");
    benchmark::DoNotOptimize(img.pixels.data());
  }
}

RGBAImage letterPage() {
  const std::string& pdf = letterPDF();
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(pdf.data(), int(pdf.size())));
  RGBAImage img;
  if (doc) {
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    (void)renderPDFPage(*page, kPageDPI, img);
  }
  return img;
}

void BM_EncodePagePNG(benchmark::State& state) {
  RGBAImage img = letterPage();
  std::string png;
  for (auto _ : state) {
    if (encodePNG(img, png)) return state.SkipWithError("encode failed");
  }
  state.counters["png_bytes"] = double(png.size());
}

// The parent's blank-page check of one page.
void BM_DecodeAndCheckPage(benchmark::State& state) {
  RGBAImage img = letterPage();
  std::string png;
  (void)encodePNG(img, png);
  for (auto _ : state) {
    RGBAImage back;
    if (decodePNG(png, back)) return state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(isImageAllWhite(back));
  }
}

// The renderer child as the preview starts it, without the fill.
void BM_RendererChild(benchmark::State& state) {
  const std::string docx = templatePath();
  for (auto _ : state) {
    std::string dir;
    if (makeTempDir("kestrin-bench-", dir)) return state.SkipWithError("no temporary folder");
    std::vector<std::string> paths;
    Error err = renderViaSubprocess(docx, dir, paths);
    removeAll(dir);
    if (err) return state.SkipWithError(err.message().c_str());
  }
}

void office(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
}

void pixels(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_PreviewPages)->Apply(office);
BENCHMARK(BM_ExportPDF)->Apply(office);
BENCHMARK(BM_EngineStartEmptyDocument)->Apply(office);
BENCHMARK(BM_EngineLetterToPDF)->Apply(office);
BENCHMARK(BM_RendererChild)->Apply(office);
BENCHMARK(BM_DrawPageAt200DPI)->Apply(pixels);
BENCHMARK(BM_EncodePagePNG)->Apply(pixels);
BENCHMARK(BM_DecodeAndCheckPage)->Apply(pixels);

}  // namespace

// The preview starts the running executable as its renderer, so this program can be one.
int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--as-preview-renderer") == 0)
    return kestrin::runAsPreviewRenderer(std::vector<std::string>(argv + 2, argv + argc));
  kestrin::cleanupOfficeOnSignals();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kestrin::CleanupOfficeProcesses();
  return 0;
}
