// The built-in copy runs at every start before the window can be used; it must stay cheap
// when nothing has changed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "backend/base/embed_data.h"
#include "backend/base/fsutil.h"

static void BM_EnsureEmbeddedDataUnchanged(benchmark::State& state) {
  std::string dir;
  if (kestrin::makeTempDir("kestrin-bench-", dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  kestrin::ensureEmbeddedDataIn(dir, kestrin::builtinFiles());
  for (auto _ : state) kestrin::ensureEmbeddedDataIn(dir, kestrin::builtinFiles());
  kestrin::removeAll(dir);
}
BENCHMARK(BM_EnsureEmbeddedDataUnchanged);

BENCHMARK_MAIN();
