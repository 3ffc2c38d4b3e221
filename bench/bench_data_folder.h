// bench_data_folder.h — the private data folder of a benchmark program: a temporary folder with
// the built-in templates and configuration, set as the data folder for the whole run.
#pragma once
#include <cstdlib>
#include <string>

#include "backend/base/embed_data.h"
#include "backend/base/fsutil.h"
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

}  // namespace kestrin::bench
