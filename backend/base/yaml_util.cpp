#include "backend/base/yaml_util.h"

namespace kestrin {

namespace {

// boundsWalk visits the tree as a reader of it would, every alias expanded, and stops at the
// first bound it passes.
struct boundsWalk {
  size_t nodes = 0;
  size_t scalarBytes = 0;
  std::string problem;

  bool visit(const YAML::Node& n, size_t depth) {
    if (depth > maxYAMLDepth) {
      problem = "YAML 嵌套超过 " + std::to_string(maxYAMLDepth) + " 层（或含循环别名）";
      return false;
    }
    if (++nodes > maxYAMLNodes) {
      problem = "YAML 展开别名后超过 " + std::to_string(maxYAMLNodes) + " 个节点";
      return false;
    }
    switch (n.Type()) {
      case YAML::NodeType::Scalar:
        scalarBytes += n.Scalar().size();
        if (scalarBytes > maxYAMLScalarBytes) {
          problem = "YAML 展开别名后文本超过 " + std::to_string(maxYAMLScalarBytes >> 20) + " MB";
          return false;
        }
        return true;
      case YAML::NodeType::Sequence:
        for (const auto& item : n)
          if (!visit(item, depth + 1)) return false;
        return true;
      case YAML::NodeType::Map:
        for (const auto& kv : n)
          if (!visit(kv.first, depth + 1) || !visit(kv.second, depth + 1)) return false;
        return true;
      default:
        return true;
    }
  }
};

}  // namespace

Error parseYAML(const std::string& text, YAML::Node& root) {
  YAML::Node parsed;
  try {
    parsed = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return Error::New(e.what());
  }
  boundsWalk walk;
  if (!walk.visit(parsed, 0)) return Error::New(walk.problem);
  root = parsed;
  return {};
}

}  // namespace kestrin
