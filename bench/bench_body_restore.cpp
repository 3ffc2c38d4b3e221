// The body field of every extraction is compared line by line with the whole source; with a
// long document (200 source lines, a body of 100 lines) this must stay well under 200 ms.
// Run: build/bench/bench_body_restore
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "backend/base/textutil.h"
#include "backend/llm/body_restore.h"

namespace {

// A paragraph of an official document: 80 to 200 characters drawn from 400 characters (about
// as many as make up three quarters of ordinary Chinese text), with full-width punctuation
// every few words.
std::string paragraph(std::mt19937& rng) {
  static const char32_t first = 0x4E00;
  std::uniform_int_distribution<int> length(80, 200), ch(0, 399), stop(8, 20);
  std::string out;
  int n = length(rng), nextStop = stop(rng);
  for (int i = 0; i < n; ++i) {
    kestrin::appendRune(out, first + ch(rng));
    if (--nextStop == 0) {
      kestrin::appendRune(out, i % 3 ? U'，' : U'；');
      nextStop = stop(rng);
    }
  }
  kestrin::appendRune(out, U'。');
  return out;
}

std::u32string runes(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    i += kestrin::decodeRune(s, i, r);
    out += r;
  }
  return out;
}

std::string utf8(const std::u32string& s) {
  std::string out;
  for (char32_t r : s) kestrin::appendRune(out, r);
  return out;
}

struct Fixture {
  std::string source, body;
};

// makeFixture builds a 200-line source and a 100-line body. unrelatedShare of the body lines
// match no source line (every source line is then compared); the others are, in turn, copied,
// shortened to their first half and retouched (punctuation and a few characters changed).
Fixture makeFixture(double unrelatedShare) {
  std::mt19937 rng(20240521);
  std::vector<std::string> src;
  Fixture f;
  for (int i = 0; i < 200; ++i) {
    src.push_back(paragraph(rng));
    f.source += "\u3000\u3000" + src.back() + "\n";
  }
  std::uniform_real_distribution<double> coin(0, 1);
  for (int i = 0; i < 100; ++i) {
    std::string line;
    if (coin(rng) < unrelatedShare) {
      line = paragraph(rng);
    } else {
      std::u32string r = runes(src[i * 2]);
      switch (i % 3) {
        case 0: break;
        case 1: r.resize(r.size() / 2); break;
        default:
          for (size_t k = 5; k < r.size(); k += 40) r[k] = r[k] == U'，' ? U'、' : U'改';
      }
      line = utf8(r);
    }
    f.body += line + "\n";
  }
  return f;
}

void BM_PostProcessBodyField(benchmark::State& state) {
  const Fixture f = makeFixture(double(state.range(0)) / 100);
  for (auto _ : state) benchmark::DoNotOptimize(kestrin::postProcessBodyField(f.body, f.source));
}
// Argument: the percentage of body lines that match no source line.
BENCHMARK(BM_PostProcessBodyField)->Arg(0)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
