// Every extraction reply passes through maskSecret before it is read, and replies may be as
// large as the client's cap. A reply of 1 MB (what a long document's body makes) should be
// masked in a few milliseconds; the cap of 16 MB in well under a second, with or without
// escapes that make the masking decode the text first.
// Run: build/bench/bench_redact
#include <benchmark/benchmark.h>

#include <string>

#include "backend/llm/redact.h"

namespace {

const std::string kKey = "sk-proj-4f9Q2x7Lm0pZ8rTq1w2e3r4t5y6u7i8o9p0a1s2d3f4g5h6j7";

// reply is about size bytes of Chinese text with a field line now and then; escaped adds a
// JSON escape to every line, which sends the masking through its decoding path.
std::string reply(size_t size, bool escaped) {
  std::string out;
  const std::string line = escaped ? "正文：各部门要高度重视，认真组织开展检查工作\\n" : "正文：各部门要高度重视，认真组织开展检查工作\n";
  while (out.size() < size) out += line;
  return out;
}

void BM_MaskSecret(benchmark::State& state) {
  const std::string text = reply(size_t(state.range(0)) << 20, state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(kestrin::maskSecret(text, kKey));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_MaskSecret)->Args({1, 0})->Args({1, 1})->Args({16, 0})->Args({16, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
