// yaml_util.h — parsing YAML text without letting yaml-cpp's exceptions out, and with bounds.
#pragma once
#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <string>

#include "backend/base/error.h"

namespace kestrin {

// Bounds of a parsed document. Aliases let a small file stand for a huge tree, or for one
// without end ("&a [*a]"); everything that walks the tree would exhaust the memory or the
// stack there. The configuration files have a depth of four and a few hundred nodes.
inline constexpr size_t maxYAMLDepth = 64;
inline constexpr size_t maxYAMLNodes = 100000;            // with every alias expanded
inline constexpr size_t maxYAMLScalarBytes = size_t(32) << 20;  // likewise

// parseYAML parses text into root. It fails, with the parser's reason, on malformed YAML, and
// when the document, its aliases expanded, is nested deeper than maxYAMLDepth or holds more
// than maxYAMLNodes nodes or maxYAMLScalarBytes bytes of scalars; root is then left as it was.
Error parseYAML(const std::string& text, YAML::Node& root);

}  // namespace kestrin
