// bench_support.h — what the benchmark programs share: the private data folder (a temporary
// folder with the built-in templates and configuration, set as the data folder for the whole
// run) and the main of a program whose benchmarks reach the office engine.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "backend/base/embed_data.h"
#include "backend/base/fsutil.h"
#include "backend/office/child_roles.h"
#include "backend/office/wordcom.h"
#include "backend/service.h"

namespace kestrin::bench {

struct DataFolder {
  std::string home;
  DataFolder() {
    if (makeTempDir("kestrin-bench-", home)) std::abort();
    ::setenv("APPDATA", home.c_str(), 1);
    ensureEmbeddedData();
    Init();
  }
  ~DataFolder() { removeAll(home); }
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;
};

// officeBenchmarkMain runs the benchmarks and ends the office processes they started. The
// resident engine is started from the running executable, so the program can be one.
inline int officeBenchmarkMain(int argc, char** argv) {
  if (int code = 0; runChildRole(argc, argv, code)) return code;
  cleanupOfficeOnSignals();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CleanupOfficeProcesses();
  return 0;
}

}  // namespace kestrin::bench
