// The offline reader is linear in the text: a ten-page document (about 20 KB of text) should
// be read in well under 5 ms, and 10 MB of text in under a second, both for the shape of a
// real notice and for text without any structure.
// Run: build/bench/bench_rules
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "backend/rules/doc_parts.h"
#include "backend/rules/rule_fields.h"

namespace {

const std::vector<std::string> kFields = {"机构名称", "文号", "标题", "主送机关", "正文",
                                          "附件", "落款单位", "成文日期", "联系人", "联系电话",
                                          "空行", "发文单位", "印发日期"};

// notice is a notice of about size bytes: the header, a body of wrapped 28-character lines
// with page numbers between the pages, attachments, signature and closing block.
std::string notice(size_t size, bool structured) {
  std::string head = structured ? "江州市人民政府办公室文件\n江政办发〔2026〕21号\n"
                                  "关于开展2026年全市消防安全大检查的通知\n"
                                  "各县（市、区）人民政府，市政府各部门：\n"
                                : "";
  const std::string tail = structured ? "附件：1．工作方案\n　　　2．整治清单\n"
                                        "江州市人民政府办公室\n2026年3月5日\n"
                                        "（联系人：王晓明，联系电话：0571-87654321）\n"
                                        "抄送：市委办公室，市人大常委会办公室。\n"
                                        "江州市人民政府办公室　　2026年3月5日印发\n"
                                      : "";
  const std::string line = "各地各部门要高度重视，明确责任分工，认真组织开展检查，确保\n";
  std::string out = head;
  for (int n = 1; out.size() + tail.size() < size; ++n) {
    out += line;
    if (n % 22 == 0) out += "— " + std::to_string(n / 22) + " —\n";
  }
  return out + tail;
}

void BM_ReadDocument(benchmark::State& state) {
  const std::string text = notice(size_t(state.range(0)) << 10, state.range(1) != 0);
  for (auto _ : state) {
    kestrin::DocumentParts parts = kestrin::readDocumentParts(text);
    benchmark::DoNotOptimize(kestrin::ruleFieldValues(parts, kFields));
    benchmark::DoNotOptimize(kestrin::ruleDocumentType(parts));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
// 20 KB: ten pages; 10240 KB: the 10 MB text.
BENCHMARK(BM_ReadDocument)->Args({20, 1})->Args({20, 0})->Args({10240, 1})->Args({10240, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
