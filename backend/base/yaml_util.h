// yaml_util.h — parsing YAML text without letting yaml-cpp's exceptions out.
#pragma once
#include <yaml-cpp/yaml.h>

#include <string>

#include "backend/base/error.h"

namespace kestrin {

// parseYAML parses text into root. It fails, with the parser's reason, on malformed YAML.
inline Error parseYAML(const std::string& text, YAML::Node& root) {
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return Error::New(e.what());
  }
  return {};
}

}  // namespace kestrin
