// A template dropped into the templates folder may hold very many placeholders: listing its
// fields and filling it must grow with its size, not with the square of the placeholders
// (about a second at most for 100 000 of them, either way).
#include <benchmark/benchmark.h>
#include <zip.h>

#include <string>
#include <vector>

#include "backend/base/fsutil.h"
#include "backend/base/zipio.h"
#include "backend/templates/fill.h"
#include "backend/templates/template_fields.h"

namespace {

// Template is a .docx in a temporary folder whose body holds n distinct placeholders, one a
// paragraph, each written twice.
struct Template {
  std::string dir, path;
  explicit Template(int n) {
    if (kestrin::makeTempDir("kestrin-bench-", dir)) return;
    path = dir + "/many.docx";
    std::string doc = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    for (int round = 0; round < 2; ++round)
      for (int i = 0; i < n; ++i)
        doc += "<w:p><w:r><w:t>{{字段" + std::to_string(i) + "}}</w:t></w:r></w:p>";
    doc += "</w:body></w:document>";
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    zip_file_add(z, "word/document.xml", zip_source_buffer(z, doc.data(), doc.size(), 0), 0);
    zip_close(z);
  }
  ~Template() { kestrin::removeAll(dir); }
};

void BM_ListFields(benchmark::State& state) {
  Template t(int(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> tokens;
    if (kestrin::Error err = kestrin::extractTemplateTokens(t.path, tokens)) {
      state.SkipWithError(err.message().c_str());
      return;
    }
    benchmark::DoNotOptimize(kestrin::baseFieldNames(tokens));
  }
}
BENCHMARK(BM_ListFields)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FillManyPlaceholders(benchmark::State& state) {
  int n = int(state.range(0));
  Template t(n);
  kestrin::ZipArchive tmpl;
  if (kestrin::openZip(t.path, tmpl)) {
    state.SkipWithError("template missing");
    return;
  }
  kestrin::FieldValues values;
  for (int i = 0; i < n; ++i) values["字段" + std::to_string(i)] = "值" + std::to_string(i);
  for (auto _ : state) {
    kestrin::FieldValues v = values;
    std::string out;
    if (kestrin::Error err = kestrin::fillTemplateArchive(tmpl, v, false, out)) {
      state.SkipWithError(err.message().c_str());
      return;
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FillManyPlaceholders)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
