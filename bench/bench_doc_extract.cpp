// Text extraction runs before every smart extraction while the user waits: a long .docx
// (thousands of numbered paragraphs and table cells) should take well under a second.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstring>
#include <string>

#include "backend/base/fsutil.h"
#include "backend/text/doc_extract.h"

namespace {

const char* numbering =
    "<w:numbering><w:abstractNum w:abstractNumId=\"0\">"
    "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"chineseCounting\"/>"
    "<w:lvlText w:val=\"%1、\"/></w:lvl>"
    "<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
    "<w:lvlText w:val=\"%1.%2\"/></w:lvl></w:abstractNum>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";

// document builds a body of n paragraphs as Word writes them: run properties, split runs,
// every tenth paragraph numbered, every twentieth a two-cell table row.
std::string document(int n) {
  std::string body;
  for (int i = 0; i < n; ++i) {
    std::string ppr = "<w:pPr><w:spacing w:line=\"560\" w:lineRule=\"exact\"/>";
    if (i % 10 == 0)
      ppr += "<w:numPr><w:ilvl w:val=\"" + std::to_string(i % 20 ? 1 : 0) +
             "\"/><w:numId w:val=\"1\"/></w:numPr>";
    ppr += "</w:pPr>";
    std::string run = "<w:r><w:rPr><w:rFonts w:ascii=\"仿宋\" w:eastAsia=\"仿宋\"/><w:sz w:val=\"32\"/>"
                      "</w:rPr><w:t xml:space=\"preserve\">";
    std::string p = "<w:p w:rsidR=\"00A1B2C3\">" + ppr + run + "各单位要高度重视&amp;认真落实" +
                    "</w:t></w:r>" + run + "第" + std::to_string(i) + "段。</w:t></w:r></w:p>";
    if (i % 20 == 5) p = "<w:tbl><w:tr><w:tc>" + p + "</w:tc><w:tc>" + p + "</w:tc></w:tr></w:tbl>";
    body += p;
  }
  return "<w:document><w:body>" + body + "</w:body></w:document>";
}

std::string docxBytes(int paragraphs) {
  std::string dir;
  if (kestrin::makeTempDir("kestrin-bench-", dir)) return "";
  std::string path = dir + "/b.docx";
  std::string doc = document(paragraphs);
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  zip_file_add(z, "word/document.xml", zip_source_buffer(z, doc.data(), doc.size(), 0), 0);
  zip_file_add(z, "word/numbering.xml", zip_source_buffer(z, numbering, strlen(numbering), 0), 0);
  zip_close(z);
  std::string bytes;
  (void)kestrin::readFile(path, bytes);
  kestrin::removeAll(dir);
  return bytes;
}

void BM_ExtractDocx(benchmark::State& state) {
  std::string bytes = docxBytes(int(state.range(0)));
  if (bytes.empty()) {
    state.SkipWithError("could not build the document");
    return;
  }
  for (auto _ : state) {
    std::string text;
    if (kestrin::Error err = kestrin::ExtractText("a.docx", bytes, text)) {
      state.SkipWithError(err.message().c_str());
      return;
    }
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ExtractDocx)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
