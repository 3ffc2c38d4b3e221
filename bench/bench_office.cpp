// The real-layout preview and the PDF export, end to end, in one run: the cold path (a
// LibreOffice started from nothing for every preview, as where the resident engine cannot
// start) against the warm path through the resident engine, from the fill to the decoded page
// images; the PDF export against the OFD export (the same layout written as OFD, target at
// most 1.5 times the PDF export) and the OFD writer on its own; and the pixel steps on their
// own (drawing a page, PNG encoding and decoding).
//
// Run: build/bench/bench_office [--benchmark_filter=...]
// The summary at the end gives the cold/warm ratio of the preview, the OFD/PDF ratio of the
// exports and the engine's memory.
#include <benchmark/benchmark.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "backend/base/allocator_linux.h"
#include "backend/base/embed_data.h"
#include "backend/base/fsutil.h"
#include "backend/base/pngio.h"
#include "backend/ofd/ofd_writer.h"
#include "backend/office/child_roles.h"
#include "backend/office/office_engine_linux.h"
#include "backend/office/pdfpages.h"
#include "backend/office/preview_image.h"
#include "backend/office/template_pdf.h"
#include "backend/office/wordcom.h"
#include "backend/service.h"
#include "bench/bench_support.h"
#include "backend/templates/templates.h"

namespace {

using namespace kestrin;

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

// A notice whose body runs to five pages.
FieldValues fivePageNotice() {
  std::string body;
  for (int i = 1; i <= 24; ++i) {
    body += "（" + std::to_string(i) + "）各单位要按照职责分工，认真落实安全生产责任制，"
            "加强重点领域隐患排查治理，确保各项措施落到实处，切实保障人民群众生命财产安全。\n";
  }
  return {
      {"机构名称", "某市人民政府办公室"},
      {"标题", "关于做好节假日期间安全生产工作的通知"},
      {"主送机关", "各区人民政府，市政府各部门"},
      {"正文", body},
      {"落款单位", "某市人民政府办公室"},
      {"成文日期", "2026年4月1日"},
  };
}

// Setup points the data folder at a private temporary folder with the built-in templates.
struct Setup {
  bench::DataFolder data;
};

Setup& setup() {
  static Setup s;
  return s;
}

// Medians of the end-to-end benchmarks, for the summary.
std::mutex mediansMu;
std::map<std::string, double> medians;  // name → milliseconds

// engineResidentMB reads the resident memory of the program's engine process.
double engineResidentMB() {
  pid_t pid = officeEnginePid(defaultOfficeEngine());
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  return 0;
}

// preview draws every page of the template's preview into images, as the window does.
Error preview(const char* id, FieldValues values, int& pageCount) {
  std::mutex mu;
  std::vector<RGBAImage> pages;
  Error err = PreviewPageImages(id, values, [&](int index, int count, RGBAImage&& page) {
    std::lock_guard<std::mutex> lock(mu);
    pages.resize(size_t(count));
    pages[size_t(index)] = std::move(page);
    return Error();
  });
  pageCount = int(pages.size());
  return err;
}

void runPreview(benchmark::State& state, const char* id, const FieldValues& values) {
  setup();
  int pages = 0;
  for (auto _ : state) {
    if (Error err = preview(id, values, pages)) return state.SkipWithError(err.message().c_str());
  }
  state.counters["pages"] = pages;
}

// Every preview starts LibreOffice afresh, with a new profile: the engine is pointed at a
// folder without LibreOffice, so the command line serves.
void BM_PreviewCold(benchmark::State& state) {
  setup();
  setOfficeProgramDirForTesting("/nonexistent");
  runPreview(state, "02.函件", letterValues());
  setOfficeProgramDirForTesting("");
}

void warmUp() {
  setup();
  (void)officeEngineReady(defaultOfficeEngine());
}

void BM_PreviewWarm(benchmark::State& state) {
  warmUp();
  runPreview(state, "02.函件", letterValues());
  state.counters["engine_MB"] = engineResidentMB();
}

void BM_PreviewWarmFivePages(benchmark::State& state) {
  warmUp();
  runPreview(state, "03.公告通知", fivePageNotice());
  state.counters["engine_MB"] = engineResidentMB();
}

// exportWarm exports the template with these values as PDF or as OFD through the resident
// engine.
void exportWarm(benchmark::State& state, const char* id, const FieldValues& given, bool ofd) {
  warmUp();
  for (auto _ : state) {
    FieldValues values = given;
    std::string out;
    Error err = ofd ? ExportOFD(id, values, out) : ExportPDF(id, values, out);
    if (err) return state.SkipWithError(err.message().c_str());
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_ExportPDFWarm(benchmark::State& state) { exportWarm(state, "02.函件", letterValues(), false); }
void BM_ExportOFDWarm(benchmark::State& state) { exportWarm(state, "02.函件", letterValues(), true); }
void BM_ExportPDFWarmFivePages(benchmark::State& state) {
  exportWarm(state, "03.公告通知", fivePageNotice(), false);
}
void BM_ExportOFDWarmFivePages(benchmark::State& state) {
  exportWarm(state, "03.公告通知", fivePageNotice(), true);
}

// letterPDF is the letter laid out once.
const std::string& letterPDF() {
  static const std::string pdf = [] {
    setup();
    std::string path;
    (void)resolveFillTemplateFile("02.函件", path);
    FieldValues values = letterValues();
    TemplateLayout layout;
    (void)LayoutTemplatePDF(path, values, /*preview=*/true, layout);
    return layout.pdf;
  }();
  return pdf;
}

// The OFD writer alone on the letter's PDF.
void BM_PdfToOfd(benchmark::State& state) {
  const std::string& pdf = letterPDF();
  for (auto _ : state) {
    std::string ofd;
    if (Error err = PdfToOfd(pdf, {}, ofd)) return state.SkipWithError(err.message().c_str());
    benchmark::DoNotOptimize(ofd.data());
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

// Every page of the five-page notice drawn from its PDF as a preview draws them: the document
// opened afresh, one per drawing thread.
void BM_DrawFivePagesFromTheirPDF(benchmark::State& state) {
  warmUp();
  FieldValues values = fivePageNotice();
  std::string pdf;
  if (Error err = ExportPDF("03.公告通知", values, pdf)) return state.SkipWithError(err.message().c_str());
  for (auto _ : state) {
    Error err = drawPDFPages(pdf, [](int, int, RGBAImage&& page) {
      benchmark::DoNotOptimize(page.pixels.data());
      return Error();
    });
    if (err) return state.SkipWithError(err.message().c_str());
  }
}

// What the preview no longer does: encode each page as PNG and decode it again.
void BM_EncodePagePNG(benchmark::State& state) {
  RGBAImage img = letterPage();
  std::string png;
  for (auto _ : state) {
    if (encodePNG(img, png)) return state.SkipWithError("encode failed");
  }
  state.counters["png_bytes"] = double(png.size());
}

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

// Each cold run takes seconds: single iterations, five of them.
void cold(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
}

void warm(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
}

void pixels(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_PreviewCold)->Apply(cold);
BENCHMARK(BM_PreviewWarm)->Apply(warm);
BENCHMARK(BM_PreviewWarmFivePages)->Apply(warm);
BENCHMARK(BM_ExportPDFWarm)->Apply(warm);
BENCHMARK(BM_ExportOFDWarm)->Apply(warm);
BENCHMARK(BM_ExportPDFWarmFivePages)->Apply(warm);
BENCHMARK(BM_ExportOFDWarmFivePages)->Apply(warm);
BENCHMARK(BM_PdfToOfd)->Apply(pixels);
BENCHMARK(BM_DrawPageAt200DPI)->Apply(pixels);
BENCHMARK(BM_DrawFivePagesFromTheirPDF)->Apply(pixels);
BENCHMARK(BM_EncodePagePNG)->Apply(pixels);
BENCHMARK(BM_DecodeAndCheckPage)->Apply(pixels);

// Reporter is the console report that also keeps the medians for the summary.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name != "median") continue;
      std::lock_guard<std::mutex> lock(mediansMu);
      medians[run.run_name.function_name] =
          run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
          benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The engine is started from the running executable, so this program can be one.
  if (int code = 0; kestrin::runChildRole(argc, argv, code)) return code;
  kestrin::cleanupOfficeOnSignals();
  // As the desktop program does, whose previews these are.
  kestrin::keepLargeAllocations();
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (medians.count("BM_PreviewCold") && medians.count("BM_PreviewWarm") &&
      medians["BM_PreviewWarm"] > 0)
    std::printf("preview cold/warm (medians): %.1f ms / %.1f ms = %.1f\n",
                medians["BM_PreviewCold"], medians["BM_PreviewWarm"],
                medians["BM_PreviewCold"] / medians["BM_PreviewWarm"]);
  for (const char* pages : {"", "FivePages"}) {
    const std::string pdf = std::string("BM_ExportPDFWarm") + pages,
                      ofd = std::string("BM_ExportOFDWarm") + pages;
    if (medians.count(pdf) && medians.count(ofd) && medians[pdf] > 0)
      std::printf("export OFD/PDF%s (medians): %.1f ms / %.1f ms = %.2f\n", pages, medians[ofd],
                  medians[pdf], medians[ofd] / medians[pdf]);
  }
  kestrin::CleanupOfficeProcesses();
  return 0;
}
