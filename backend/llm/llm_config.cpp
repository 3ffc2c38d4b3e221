/*
 * Reads fill_llm.yaml into one process-wide configuration and answers lookups against it.
 * parseFillLLMConfig and parseUserLLMFile hand a parsed YAML tree to small decoders that walk
 * mappings with forEachKey. These decoders ignore unknown keys and stop at the first value of the
 * wrong kind, with a message that names the key path and its line. loadLLMConfig first resets the
 * stored configuration, the active model settings and the heading-face switch, and replaces them
 * only once reading and parsing have both succeeded. llmConfig and matchOrgShortName then read
 * what it left.
 */
#include "backend/llm/llm_config.h"

#include <yaml-cpp/yaml.h>

#include "backend/base/datadir.h"
#include "backend/base/fsutil.h"
#include "backend/base/log.h"
#include "backend/base/quote.h"
#include "backend/base/textutil.h"
#include "backend/base/yaml_util.h"
#include "backend/llm/llm_settings.h"
#include "backend/templates/heading_switch.h"

namespace kestrin {

namespace {

fillLLMConfig& systemConfig() {
  static fillLLMConfig config;
  return config;
}

const char* kindName(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Sequence: return "列表";
    case YAML::NodeType::Map: return "映射";
    default: return "文本";
  }
}

// Mark().line counts from zero, hence the +1: a list under system_prompt on the file's third line
// gives "第 3 行: system_prompt 应为文本，实际为列表".
Error wrongKind(const YAML::Node& n, const std::string& key, const char* want) {
  return Error::New("第 " + std::to_string(n.Mark().line + 1) + " 行: " + key + " 应为" + want +
                    "，实际为" + kindName(n));
}

bool absent(const YAML::Node& n) { return !n.IsDefined() || n.IsNull(); }

// Every decoder accepts a missing or null node as "empty" and refuses a node of another kind,
// naming the key so that a broken configuration file points at its own line.
Error decodeText(const YAML::Node& n, const std::string& key, std::string& out) {
  out.clear();
  if (absent(n)) return {};
  if (!n.IsScalar()) return wrongKind(n, key, "文本");
  out = n.Scalar();
  return {};
}

Error decodeBool(const YAML::Node& n, const std::string& key, bool& out) {
  out = false;
  if (absent(n)) return {};
  // yaml-cpp's own bool decoding decides which spellings count; a list, a mapping or any other
  // scalar gives this same error.
  if (!n.IsScalar() || !YAML::convert<bool>::decode(n, out))
    return Error::New("第 " + std::to_string(n.Mark().line + 1) + " 行: " + key +
                      " 应为 true 或 false");
  return {};
}

Error decodeTextList(const YAML::Node& n, const std::string& key,
                     std::vector<std::string>& out) {
  out.clear();
  if (absent(n)) return {};
  if (!n.IsSequence()) return wrongKind(n, key, "列表");
  for (size_t i = 0; i < n.size(); ++i) {
    std::string s;
    // A null element yields an empty text that is still appended; the path names the element, as
    // in "org_short_names[0].keywords[1]".
    if (Error err = decodeText(n[i], key + "[" + std::to_string(i) + "]", s)) return err;
    out.push_back(std::move(s));
  }
  return {};
}

// forEachKey calls fn for each key of a mapping in document order; a missing or null node is
// an empty mapping.
template <typename Fn>
Error forEachKey(const YAML::Node& n, const std::string& key, Fn fn) {
  if (absent(n)) return {};
  if (!n.IsMap()) return wrongKind(n, key, "映射");
  for (const auto& kv : n) {
    std::string name;
    // A key that is not a scalar is an error named after its parent ("键" at the top level); a null
    // key decodes to an empty name, which matches none of the fixed key names.
    if (Error err = decodeText(kv.first, key.empty() ? "键" : key + " 的键", name)) return err;
    if (Error err = fn(name, kv.second)) return err;
  }
  return {};
}

std::string sub(const std::string& parent, const std::string& key) {
  return parent.empty() ? key : parent + "." + key;
}

Error decodeUserLLM(const YAML::Node& n, const std::string& key, userLLMFile& out) {
  out = {};
  return forEachKey(n, key, [&](const std::string& k, const YAML::Node& v) -> Error {
    if (k == "model") return decodeText(v, sub(key, k), out.Model);
    if (k == "base_url") return decodeText(v, sub(key, k), out.BaseURL);
    if (k == "api_key") return decodeText(v, sub(key, k), out.APIKey);
    return {};
  });
}

Error decodeOrgShortNames(const YAML::Node& n, std::vector<orgShortNameEntry>& out) {
  out.clear();
  const std::string key = "org_short_names";
  if (absent(n)) return {};
  if (!n.IsSequence()) return wrongKind(n, key, "列表");
  for (size_t i = 0; i < n.size(); ++i) {
    std::string at = key + "[" + std::to_string(i) + "]";
    orgShortNameEntry e;
    // A null entry still adds an empty entry, which matchOrgShortName skips for its blank short
    // name; a scalar entry fails as "org_short_names[i] 应为映射".
    Error err = forEachKey(n[i], at, [&](const std::string& k, const YAML::Node& v) -> Error {
      if (k == "keywords") return decodeTextList(v, sub(at, k), e.Keywords);
      if (k == "short_name") return decodeText(v, sub(at, k), e.ShortName);
      return {};
    });
    if (err) return err;
    out.push_back(std::move(e));
  }
  return {};
}

Error decodeAds(const YAML::Node& n, adsConfig& out) {
  out = {};
  return forEachKey(n, "ads", [&](const std::string& k, const YAML::Node& v) -> Error {
    std::string at = sub("ads", k);
    if (k == "enabled") return decodeBool(v, at, out.Enabled);
    if (k == "company") return decodeText(v, at, out.Company);
    if (k == "company_link") return decodeText(v, at, out.CompanyLink);
    if (k == "platform_title") return decodeText(v, at, out.PlatformTitle);
    if (k == "spark_title") return decodeText(v, at, out.SparkTitle);
    if (k == "spark_link") return decodeText(v, at, out.SparkLink);
    // products is decoded inline: its list is cleared first, and each element must be a mapping
    // whose name and url are texts.
    if (k != "products") return {};
    out.Products.clear();
    if (absent(v)) return {};
    if (!v.IsSequence()) return wrongKind(v, at, "列表");
    for (size_t i = 0; i < v.size(); ++i) {
      std::string pat = at + "[" + std::to_string(i) + "]";
      adsProduct p;
      Error err = forEachKey(v[i], pat, [&](const std::string& pk, const YAML::Node& pv) {
        if (pk == "name") return decodeText(pv, sub(pat, pk), p.Name);
        if (pk == "url") return decodeText(pv, sub(pat, pk), p.URL);
        return Error{};
      });
      if (err) return err;
      out.Products.push_back(std::move(p));
    }
    return {};
  });
}

Error decodeTypography(const YAML::Node& n, typographyConfig& out) {
  out = {};
  return forEachKey(n, "typography", [&](const std::string& k, const YAML::Node& v) -> Error {
    // An absent or null heading_faces returns before decodeBool, which would turn it into false;
    // the field keeps the default true it got from the reset above.
    if (k != "heading_faces" || absent(v)) return {};
    return decodeBool(v, sub("typography", k), out.HeadingFaces);
  });
}

Error decodeConfig(const YAML::Node& root, fillLLMConfig& out) {
  return forEachKey(root, "", [&](const std::string& k, const YAML::Node& v) -> Error {
    if (k == "system_prompt") return decodeText(v, k, out.SystemPrompt);
    if (k == "org_short_names") return decodeOrgShortNames(v, out.OrgShortNames);
    if (k == "ads") return decodeAds(v, out.Ads);
    if (k == "user_llm") return decodeUserLLM(v, k, out.UserLLM);
    if (k == "typography") return decodeTypography(v, out.Typography);
    // Templates is cleared and then filled by name; a template whose user_prompt has the wrong
    // kind is not stored, and its error ends the whole decoding.
    if (k != "templates") return {};
    out.Templates.clear();
    return forEachKey(v, k, [&](const std::string& name, const YAML::Node& t) {
      llmTemplatePrompt p;
      std::string at = "templates." + name;
      Error err = forEachKey(t, at, [&](const std::string& tk, const YAML::Node& tv) {
        return tk == "user_prompt" ? decodeText(tv, sub(at, tk), p.UserPrompt) : Error{};
      });
      if (!err) out.Templates[name] = std::move(p);
      return err;
    });
  });
}

}  // namespace

Error parseFillLLMConfig(const std::string& text, fillLLMConfig& out) {
  out = {};
  YAML::Node root;
  if (Error err = parseYAML(text, root)) return err;
  Error err;
  // Exceptions that yaml-cpp throws while the tree is walked become an ordinary error instead of
  // escaping.
  try {
    err = decodeConfig(root, out);
  } catch (const YAML::Exception& e) {
    err = Error::New(e.what());
  }
  // Decoders may leave out partly filled when one of them fails, so any error resets it: callers
  // see either the whole configuration or none of it.
  if (err) out = {};
  return err;
}

Error parseUserLLMFile(const std::string& text, userLLMFile& out) {
  out = {};
  YAML::Node root;
  if (Error err = parseYAML(text, root)) return err;
  Error err;
  try {
    err = forEachKey(root, "", [&](const std::string& k, const YAML::Node& v) {
      // Only the user_llm key is read; the values of all other keys are ignored, whatever their
      // kind.
      return k == "user_llm" ? decodeUserLLM(v, k, out) : Error{};
    });
  } catch (const YAML::Exception& e) {
    err = Error::New(e.what());
  }
  if (err) out = {};
  return err;
}

void loadLLMConfig() {
  fillLLMConfig& config = systemConfig();
  // The reset comes before anything is read, so every early return below leaves an empty
  // configuration, no active model settings and the heading-face switch at its default, on.
  config = {};
  setActiveLLMSettings({});
  setHeadingFacesEnabled(config.Typography.HeadingFaces);
  std::string dir = llmConfigDir();
  // An empty path means no configuration folder was found; the executable's path, or "?" when it
  // is unknown, goes to the log with the message.
  if (dir.empty()) {
    std::string exe = executablePath();
    logLine("[llm] data 目录未找到（exe=" + (exe.empty() ? std::string("?") : exe) + "）");
    return;
  }
  std::string path = joinPath(dir, "fill_llm.yaml");
  std::string text;
  if (Error err = readFile(path, text, maxConfigFileBytes)) {
    logLine("[llm] 读取 " + path + " 失败: " + err.message());
    return;
  }
  fillLLMConfig parsed;
  if (Error err = parseFillLLMConfig(text, parsed)) {
    logLine("[llm] 解析 " + path + " 失败: " + err.message());
    return;
  }
  // Only a fully parsed file replaces the reset configuration; the switch is applied again because
  // the file may have turned heading faces off.
  config = std::move(parsed);
  setHeadingFacesEnabled(config.Typography.HeadingFaces);
  const userLLMFile& u = config.UserLLM;
  // The user_llm record of fill_llm.yaml goes to loadUserLLM together with the folder, and what it
  // returns becomes the active settings.
  LLMSettings active = loadUserLLM(dir, u.Model, u.BaseURL, u.APIKey);
  setActiveLLMSettings(active);
  logLine("[llm] 已加载配置: templates=" + std::to_string(config.Templates.size()) +
          " orgShortNames=" + std::to_string(config.OrgShortNames.size()) +
          " ads=" + (config.Ads.Enabled ? "true" : "false") + " user=" + quoteText(active.Model));
}

const fillLLMConfig& llmConfig() { return systemConfig(); }

std::string matchOrgShortName(const std::string& name) {
  // The name is trimmed but keywords are not, and each keyword must appear byte for byte as a
  // substring. For example, keywords ["财政"] with short_name " 财 " turn "  市财政局 " into "财".
  std::string_view n = trimSpace(name);
  if (n.empty()) return "";
  for (const orgShortNameEntry& e : systemConfig().OrgShortNames) {
    std::string_view shortName = trimSpace(e.ShortName);
    if (shortName.empty()) continue;
    for (const std::string& k : e.Keywords) {
      if (!k.empty() && n.find(k) != std::string_view::npos) return std::string(shortName);
    }
  }
  return "";
}

}  // namespace kestrin
