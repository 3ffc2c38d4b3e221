#include "backend/base/yaml_edit.h"

#include <yaml-cpp/yaml.h>

#include <string_view>
#include <vector>

#include "backend/base/yaml_util.h"

namespace kestrin {

namespace {

bool isKey(const YAML::Node& k, const std::string& key) {
  return k.IsScalar() && k.Scalar() == key;
}

// sameTree compares two parsed documents node by node, tags included, so that a quoted "1"
// and a plain 1 differ. budget bounds the walk: aliases may share a subtree many times over or
// even point back at themselves.
bool sameTree(const YAML::Node& a, const YAML::Node& b, long& budget) {
  if (--budget < 0) return false;
  if (a.Type() != b.Type() || a.Tag() != b.Tag()) return false;
  switch (a.Type()) {
    case YAML::NodeType::Scalar:
      return a.Scalar() == b.Scalar();
    case YAML::NodeType::Sequence:
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!sameTree(a[i], b[i], budget)) return false;
      return true;
    case YAML::NodeType::Map: {
      if (a.size() != b.size()) return false;
      auto ib = b.begin();
      for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib)
        if (!sameTree(ia->first, ib->first, budget) || !sameTree(ia->second, ib->second, budget))
          return false;
      return true;
    }
    default:
      return true;
  }
}

// sameWithoutKey checks that edited equals original's top-level mapping minus its first pair
// whose key is key.
bool sameWithoutKey(const YAML::Node& original, const YAML::Node& edited, const std::string& key) {
  long budget = 1000000;
  std::vector<std::pair<YAML::Node, YAML::Node>> want;
  bool skipped = false;
  for (const auto& kv : original) {
    if (!skipped && isKey(kv.first, key)) {
      skipped = true;
      continue;
    }
    want.emplace_back(kv.first, kv.second);
  }
  // Removing the only key may leave nothing but comments, which reads as an empty document.
  if (want.empty() && (edited.IsNull() || (edited.IsMap() && edited.size() == 0))) return true;
  if (!edited.IsMap() || edited.size() != want.size() || edited.Tag() != original.Tag())
    return false;
  size_t i = 0;
  for (const auto& kv : edited) {
    if (!sameTree(kv.first, want[i].first, budget) || !sameTree(kv.second, want[i].second, budget))
      return false;
    ++i;
  }
  return true;
}

std::string_view content(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// keyLine reports whether line starts the top-level key: the key, plain or quoted, at column 0,
// then optional blanks and a colon that ends the line or is followed by a blank.
bool keyLine(std::string_view line, const std::string& key) {
  line = content(line);
  for (const std::string& form : {key, "\"" + key + "\"", "'" + key + "'"}) {
    if (line.substr(0, form.size()) != form) continue;
    size_t i = form.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] == ':' &&
        (i + 1 == line.size() || line[i + 1] == ' ' || line[i + 1] == '\t'))
      return true;
  }
  return false;
}

// A top-level key's value goes on over indented lines and over "- " items at column 0 (a
// sequence may sit at its key's own indentation); blank lines and comments at column 0 may
// stand between them.
enum class LineKind { blankOrComment, continuation, other };

LineKind kindOf(std::string_view line) {
  line = content(line);
  if (line.empty() || line[0] == '#') return LineKind::blankOrComment;
  if (line[0] == ' ' || line[0] == '\t') {
    size_t i = line.find_first_not_of(" \t");
    return i == std::string_view::npos ? LineKind::blankOrComment : LineKind::continuation;
  }
  if (line[0] == '-' && (line.size() == 1 || line[1] == ' ' || line[1] == '\t'))
    return LineKind::continuation;
  return LineKind::other;
}

}  // namespace

Error hasTopLevelYAMLKey(const std::string& text, const std::string& key, bool& found) {
  found = false;
  YAML::Node root;
  if (Error err = parseYAML(text, root)) return err;
  if (!root.IsMap()) return {};
  for (const auto& kv : root) {
    if (isKey(kv.first, key)) {
      found = true;
      break;
    }
  }
  return {};
}

Error removeTopLevelYAMLKey(const std::string& text, const std::string& key, std::string& out) {
  out.clear();
  YAML::Node original;
  if (Error err = parseYAML(text, original)) return err;
  if (!original.IsMap()) return Error::New("顶层不是映射");

  std::vector<std::string_view> lines;
  std::string_view all(text);
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\n', start);
    end = end == std::string_view::npos ? all.size() : end + 1;
    lines.push_back(all.substr(start, end - start));
    start = end;
  }
  static const std::string_view bom = "\xEF\xBB\xBF";
  bool hasBOM = !lines.empty() && lines[0].substr(0, bom.size()) == bom;

  size_t first = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = i == 0 && hasBOM ? lines[0].substr(bom.size()) : lines[i];
    if (keyLine(line, key)) {
      first = i;
      break;
    }
  }
  if (first == lines.size()) return Error::New("在原文中找不到顶层的 " + key + " 键");
  size_t last = first;
  for (size_t i = first + 1; i < lines.size(); ++i) {
    LineKind k = kindOf(lines[i]);
    if (k == LineKind::other) break;
    if (k == LineKind::continuation) last = i;
  }

  std::string edited;
  edited.reserve(text.size());
  if (first == 0 && hasBOM) edited.append(bom);
  for (size_t i = 0; i < lines.size(); ++i)
    if (i < first || i > last) edited.append(lines[i]);

  YAML::Node result;
  if (Error err = parseYAML(edited, result))
    return Error::New("删除 " + key + " 后的内容无法解析（" + err.message() + "），未作修改");
  if (!sameWithoutKey(original, result, key))
    return Error::New("删除 " + key + " 后其余内容与原文不一致，未作修改");
  out = std::move(edited);
  return {};
}

}  // namespace kestrin
