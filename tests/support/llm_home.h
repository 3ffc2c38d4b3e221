// llm_home.h — a data folder of its own for the tests of extraction.
#pragma once
#include <optional>
#include <string>

#include "tests/support/testutil.h"

namespace kestrin::test {

// LLMHome points APPDATA at a fresh folder, copies the built-in files into its data folder
// (fill_llm.yaml replaced by systemConfig when given), loads catalogue and system
// configuration as start-up does and clears the active model settings, so that requests use
// the settings they carry.
struct LLMHome {
  TempDir home;
  ScopedEnv appdata{"APPDATA", home.path};
  std::string dir = home / "kestrin-ui/data";

  explicit LLMHome(const std::optional<std::string>& systemConfig = std::nullopt);
};

}  // namespace kestrin::test
