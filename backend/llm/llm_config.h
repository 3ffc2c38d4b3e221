// llm_config.h — the system configuration fill_llm.yaml (prompts, organisation short names,
// promotion-bar content), loaded once at start and read-only afterwards.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "backend/base/error.h"

namespace kestrin {

// llmTemplatePrompt is the user prompt of one fill template, with the placeholders
// {{FIELDS}}, {{FIELDS_TEMPLATE}} and {{DOCUMENT}} still in it.
struct llmTemplatePrompt {
  std::string UserPrompt;  // user_prompt
};

// orgShortNameEntry maps parts of an organisation's name to the short name used in
// document numbers.
struct orgShortNameEntry {
  std::vector<std::string> Keywords;  // keywords
  std::string ShortName;              // short_name
};

// adsProduct is one link of the promotion bar.
struct adsProduct {
  std::string Name;  // name
  std::string URL;   // url
};

// adsConfig is the promotion-bar content; Enabled false means the bar is not drawn at all.
struct adsConfig {
  bool Enabled = false;              // enabled
  std::string Company;               // company: first line the name, the rest an introduction
  std::string CompanyLink;           // company_link
  std::string PlatformTitle;         // platform_title
  std::string SparkTitle;            // spark_title
  std::string SparkLink;             // spark_link
  std::vector<adsProduct> Products;  // products
};

// userLLMFile is the user_llm record: of fill_llm_user.yaml, and the one that older versions
// left in fill_llm.yaml. APIKey is only ever read from files, never written.
struct userLLMFile {
  std::string Model;    // model
  std::string BaseURL;  // base_url
  std::string APIKey;   // api_key
};

// typographyConfig is how the fill sets the body's type. Unlike the other switches of the file,
// a missing or null key leaves a feature on: the body follows the standard unless the file
// says otherwise.
struct typographyConfig {
  bool HeadingFaces = true;  // heading_faces: 「一、」 lines in 黑体, 「（一）」 lines in 楷体
};

// fillLLMConfig is the whole system configuration.
struct fillLLMConfig {
  std::string SystemPrompt;                            // system_prompt
  std::map<std::string, llmTemplatePrompt> Templates;  // templates, by template name
  std::vector<orgShortNameEntry> OrgShortNames;        // org_short_names, in file order
  adsConfig Ads;                                       // ads
  userLLMFile UserLLM;                                 // user_llm
  typographyConfig Typography;                         // typography
};

// maxConfigFileBytes caps what is read of fill_llm.yaml and fill_llm_user.yaml: the shipped
// configuration has a few kilobytes.
inline constexpr size_t maxConfigFileBytes = size_t(4) << 20;

// parseFillLLMConfig reads the YAML text of fill_llm.yaml into out. Keys it does not know are
// ignored; missing or null keys leave their fields empty. It fails on malformed YAML and on a
// value of the wrong kind (a list where a text belongs, for example); out is then empty.
Error parseFillLLMConfig(const std::string& text, fillLLMConfig& out);

// parseUserLLMFile reads the YAML text of fill_llm_user.yaml (its user_llm record) into out,
// with the same rules as parseFillLLMConfig.
Error parseUserLLMFile(const std::string& text, userLLMFile& out);

// loadLLMConfig loads fill_llm.yaml from the configuration folder as the system configuration
// and makes the stored model settings the active ones. Every problem is logged and leaves an
// empty configuration (and no active model settings); it never fails.
void loadLLMConfig();

// llmConfig returns the system configuration as loadLLMConfig left it (empty before).
// Only start-up writes it, so any task may read it without a lock.
const fillLLMConfig& llmConfig();

// matchOrgShortName returns the short name of the first org_short_names entry, in file order,
// one of whose non-empty keywords the trimmed name contains; entries whose short name is blank
// are skipped. It returns "" for an empty name or when no entry matches.
std::string matchOrgShortName(const std::string& name);

}  // namespace kestrin
