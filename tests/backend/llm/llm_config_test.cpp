// The system configuration fill_llm.yaml, the choice of the stored model settings at start,
// and the organisation short-name lookup.
#include <gtest/gtest.h>

#include <optional>

#include "backend/base/quote.h"
#include "backend/llm/llm_config.h"
#include "backend/llm/llm_settings.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::LogCapture;
using test::ScopedEnv;
using test::TempDir;

// ConfigHome is a data folder of its own with the given fill_llm.yaml (and, when given,
// fill_llm_user.yaml), loaded the way start-up loads it.
struct ConfigHome {
  TempDir home;
  ScopedEnv appdata{"APPDATA", home.path};
  std::string dir = home / "kestrin-ui/data";

  explicit ConfigHome(const std::optional<std::string>& system,
                      const std::optional<std::string>& user = std::nullopt) {
    test::writeText(dir + "/.keep", "");
    if (system) test::writeText(dir + "/fill_llm.yaml", *system);
    if (user) test::writeText(dir + "/fill_llm_user.yaml", *user);
  }
  std::vector<std::string> load() {
    LogCapture log;
    loadLLMConfig();
    return log.lines();
  }
};

TEST(ShippedConfig, HoldsEveryPartTheProgramReads) {
  fillLLMConfig c;
  ASSERT_FALSE(parseFillLLMConfig(test::readText(test::sourceDir() + "/data/fill_llm.yaml"), c));

  EXPECT_NE(c.SystemPrompt.find("7. "), std::string::npos);
  EXPECT_NE(c.SystemPrompt.find("“正文”"), std::string::npos);

  std::vector<std::string> names;
  for (const auto& [name, p] : c.Templates) {
    names.push_back(name);
    const std::string& u = p.UserPrompt;
    EXPECT_NE(u.find("{{FIELDS}}"), std::string::npos) << name;
    EXPECT_NE(u.find("\n{{FIELDS_TEMPLATE}}\n"), std::string::npos) << name;
    EXPECT_NE(u.find("：{{FIELDS}}"), std::string::npos) << name;
    ASSERT_GE(u.size(), 14u) << name;
    EXPECT_EQ(u.substr(u.size() - 14), "\n{{DOCUMENT}}\n") << name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"01.报告请示", "02.函件", "03.公告通知",
                                             "04.会议纪要"}));

  ASSERT_EQ(c.OrgShortNames.size(), 2u);
  for (const auto& e : c.OrgShortNames) {
    EXPECT_EQ(e.Keywords.size(), 2u);
    EXPECT_EQ(e.Keywords[0], e.ShortName);
  }

  EXPECT_TRUE(c.Ads.Enabled);
  EXPECT_EQ(std::count(c.Ads.Company.begin(), c.Ads.Company.end(), '\n'), 2);
  for (const std::string* s : {&c.Ads.CompanyLink, &c.Ads.PlatformTitle, &c.Ads.SparkTitle,
                               &c.Ads.SparkLink})
    EXPECT_FALSE(s->empty());
  ASSERT_EQ(c.Ads.Products.size(), 9u);
  for (const auto& p : c.Ads.Products) {
    EXPECT_FALSE(p.Name.empty());
    EXPECT_EQ(p.URL.rfind("https://", 0), 0u) << p.URL;
  }

  EXPECT_TRUE(c.UserLLM.Model.empty() && c.UserLLM.BaseURL.empty() && c.UserLLM.APIKey.empty());
  EXPECT_TRUE(c.Typography.HeadingFaces);
}

TEST(ParseFillLLMConfig, TheHeadingSwitchIsOnUnlessTheFileSaysFalse) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"typography:\n", true},
      {"typography: {heading_faces: ~}\n", true},
      {"typography: {other: 1}\n", true},
      {"typography: {heading_faces: true}\n", true},
      {"typography: {heading_faces: false}\n", false},
      {"typography:\n  heading_faces: no\n", false},
  };
  for (const auto& [text, want] : cases) {
    fillLLMConfig c;
    ASSERT_FALSE(parseFillLLMConfig(text, c)) << text;
    EXPECT_EQ(c.Typography.HeadingFaces, want) << text;
  }
}

TEST(ParseFillLLMConfig, IgnoresUnknownKeysAndLeavesMissingOnesEmpty) {
  fillLLMConfig c;
  ASSERT_FALSE(parseFillLLMConfig(R"(
version: 3
system_prompt: "系统"
templates:
  "02.函件": {user_prompt: "函 {{DOCUMENT}}", temperature: 0.2}
  空模板:
  "03.公告通知": {}
org_short_names:
  - {keywords: [甲, ""], short_name: 甲局, note: x}
  - short_name: 乙
  -
ads:
  enabled: yes
  products:
    - {name: A}
    - url: https://b.example/
  extra: [1, 2]
user_llm: {model: 123, base_url: ~}
)", c));
  EXPECT_EQ(c.SystemPrompt, "系统");
  ASSERT_EQ(c.Templates.size(), 3u);
  EXPECT_EQ(c.Templates["02.函件"].UserPrompt, "函 {{DOCUMENT}}");
  EXPECT_EQ(c.Templates["空模板"].UserPrompt, "");
  ASSERT_EQ(c.OrgShortNames.size(), 3u);
  EXPECT_EQ(c.OrgShortNames[0].Keywords, (std::vector<std::string>{"甲", ""}));
  EXPECT_TRUE(c.OrgShortNames[1].Keywords.empty());
  EXPECT_EQ(c.OrgShortNames[2].ShortName, "");
  EXPECT_TRUE(c.Ads.Enabled);
  EXPECT_EQ(c.Ads.Company, "");
  ASSERT_EQ(c.Ads.Products.size(), 2u);
  EXPECT_EQ(c.Ads.Products[0].Name, "A");
  EXPECT_EQ(c.Ads.Products[1].URL, "https://b.example/");
  EXPECT_EQ(c.UserLLM.Model, "123");
  EXPECT_EQ(c.UserLLM.BaseURL, "");

  ASSERT_FALSE(parseFillLLMConfig("", c));
  EXPECT_TRUE(c.Templates.empty() && c.SystemPrompt.empty() && !c.Ads.Enabled);
}

TEST(ParseFillLLMConfig, RefusesMalformedTextAndValuesOfTheWrongKind) {
  const char* cases[] = {
      "system_prompt: [a, b]\n",
      "templates: [a]\n",
      "templates:\n  x: {user_prompt: {a: 1}}\n",
      "org_short_names: {a: 1}\n",
      "org_short_names:\n  - keywords: 甲\n",
      "ads: {enabled: maybe}\n",
      "ads: {products: {name: a}}\n",
      "user_llm: [x]\n",
      "typography: [heading_faces]\n",
      "typography: {heading_faces: 关}\n",
      "- a\n- b\n",
      "templates: {a: 1\n",
      "a: b: c\n",
  };
  for (const char* text : cases) {
    fillLLMConfig c;
    c.SystemPrompt = "old";
    Error err = parseFillLLMConfig(text, c);
    EXPECT_TRUE(err) << text;
    EXPECT_FALSE(err.message().empty()) << text;
    EXPECT_TRUE(c.SystemPrompt.empty()) << text;
  }
}

// billionLaughs is a few kilobytes of YAML whose aliases stand for tens of millions of nodes
// in the places the configuration reads.
std::string billionLaughs() {
  std::string s = "k: &k [" + std::string(200, 'x');
  for (int i = 0; i < 9; ++i) s += ", " + std::string(200, 'x');
  s += "]\nl: &e {keywords: [*k, *k, *k, *k, *k, *k, *k, *k, *k, *k], short_name: s}\n";
  s += "m: &m [*e, *e, *e, *e, *e, *e, *e, *e, *e, *e]\norg_short_names: [";
  for (int i = 0; i < 1000; ++i) s += i ? ", *e" : "*e";
  s += "]\n";
  return s;
}

TEST(ParseFillLLMConfig, HostileAliasesAndNestingAreRefused) {
  struct Case {
    const char* name;
    std::string text;
    const char* want;
  };
  std::string deep = "system_prompt: s\nx: ";
  for (int i = 0; i < 100; ++i) deep += "[";
  for (int i = 0; i < 100; ++i) deep += "]";
  const Case cases[] = {
      {"cyclic alias", "a: &a [*a]\nsystem_prompt: s\n", "YAML 嵌套超过 64 层（或含循环别名）"},
      {"cyclic alias where a text belongs", "user_llm: &u {model: *u}\n",
       "YAML 嵌套超过 64 层（或含循环别名）"},
      {"alias amplification", billionLaughs(), "YAML 展开别名后超过 100000 个节点"},
      {"100 levels of nesting", deep, "YAML 嵌套超过 64 层（或含循环别名）"},
  };
  for (const Case& c : cases) {
    fillLLMConfig config;
    Error err = parseFillLLMConfig(c.text, config);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.message(), c.want) << c.name;
    EXPECT_TRUE(config.OrgShortNames.empty()) << c.name;
    ConfigHome h(c.text);
    std::vector<std::string> lines = h.load();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0], "[llm] 解析 " + h.dir + "/fill_llm.yaml 失败: " + c.want) << c.name;
  }
  // Aliases within the bounds are still read.
  fillLLMConfig config;
  ASSERT_FALSE(parseFillLLMConfig("k: &k [甲, 甲局]\norg_short_names: [{keywords: *k, short_name: 甲}]\n",
                                  config));
  ASSERT_EQ(config.OrgShortNames.size(), 1u);
  EXPECT_EQ(config.OrgShortNames[0].Keywords, (std::vector<std::string>{"甲", "甲局"}));
}

TEST(LoadLLMConfig, LogsWhatItLoaded) {
  ConfigHome h(R"(system_prompt: s
templates: {"01.报告请示": {user_prompt: a}, "02.函件": {user_prompt: b}}
org_short_names: [{keywords: [甲], short_name: 甲}]
ads: {enabled: true}
user_llm: {model: " 旧 \"模型\"", base_url: http://old, api_key: k-old}
)");
  EXPECT_EQ(h.load(), (std::vector<std::string>{
                          "[llm] 已加载配置: templates=2 orgShortNames=1 ads=true "
                          "user=\" 旧 \\\"模型\\\"\""}));
  EXPECT_EQ(llmConfig().Templates.at("02.函件").UserPrompt, "b");
  LLMSettings a = activeLLMSettings();
  EXPECT_EQ(a.Model, " 旧 \"模型\"");
  EXPECT_EQ(a.BaseURL, "http://old");
  EXPECT_EQ(a.APIKey, "k-old");
}

TEST(LoadLLMConfig, UnreadableOrMalformedFileLeavesEverythingEmpty) {
  struct Case {
    const char* name;
    std::optional<std::string> system;
    const char* wantPrefix;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "[llm] 读取 "},
      {"malformed", "system_prompt: [\n", "[llm] 解析 "},
      {"wrong kind", "ads: {enabled: 7}\nsystem_prompt: s\n", "[llm] 解析 "},
  };
  for (const Case& c : cases) {
    // A complete configuration first, so that the failure has something to reset.
    ConfigHome good("system_prompt: s\nads: {enabled: true}\n"
                    "user_llm: {model: m, base_url: u, api_key: k}\n");
    good.load();
    ASSERT_EQ(activeLLMSettings().Model, "m");

    ConfigHome h(c.system);
    std::vector<std::string> lines = h.load();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    std::string path = h.dir + "/fill_llm.yaml";
    EXPECT_EQ(lines[0].rfind(c.wantPrefix + path + " 失败: ", 0), 0u) << c.name << ": " << lines[0];
    EXPECT_TRUE(llmConfig().SystemPrompt.empty()) << c.name;
    EXPECT_FALSE(llmConfig().Ads.Enabled) << c.name;
    EXPECT_EQ(activeLLMSettings().Model, "") << c.name;
    EXPECT_EQ(activeLLMSettings().APIKey, "") << c.name;
    EXPECT_EQ(matchOrgShortName("甲"), "") << c.name;
  }
}

TEST(LoadUserLLM, TakesAllThreeValuesFromOneSource) {
  const std::string system = "user_llm: {model: sys-m, base_url: http://sys, api_key: sys-k}\n";
  struct Case {
    const char* name;
    std::optional<std::string> user;
    LLMSettings want;
    const char* ignoredBecause;  // the reason a log line gives for ignoring the file, or null
  };
  const Case cases[] = {
      {"no user file", std::nullopt, {"sys-m", "http://sys", "sys-k"}, nullptr},
      {"user file without key",
       "user_llm: {model: u-m, base_url: http://u}\n",
       {"sys-m", "http://sys", "sys-k"}, nullptr},
      {"user file with empty key",
       "user_llm: {model: u-m, base_url: http://u, api_key: ''}\n",
       {"sys-m", "http://sys", "sys-k"}, nullptr},
      {"plain key of an older version",
       "user_llm: {model: u-m, base_url: http://u, api_key: u-k}\n",
       {"u-m", "http://u", "u-k"}, nullptr},
      {"key but empty model", "user_llm: {api_key: u-k}\n", {"", "", "u-k"}, nullptr},
      // A file the user chose to keep that cannot serve is not dropped without a word.
      {"malformed user file", "user_llm: {model: [\n", {"sys-m", "http://sys", "sys-k"},
       "yaml-cpp: error at line 2, column 1: end of sequence flow not found"},
      {"user file of the wrong shape", "user_llm: [a]\n", {"sys-m", "http://sys", "sys-k"},
       "user_llm 应为映射，实际为列表"},
      {"cyclic alias", "user_llm: &a {model: *a}\n", {"sys-m", "http://sys", "sys-k"},
       "YAML 嵌套超过 64 层（或含循环别名）"},
  };
  for (const Case& c : cases) {
    ConfigHome h(system, c.user);
    std::vector<std::string> ignored;
    for (const std::string& l : h.load())
      if (l.starts_with("[llm] 已忽略 ")) ignored.push_back(l);
    LLMSettings a = activeLLMSettings();
    EXPECT_EQ(a.Model, c.want.Model) << c.name;
    EXPECT_EQ(a.BaseURL, c.want.BaseURL) << c.name;
    EXPECT_EQ(a.APIKey, c.want.APIKey) << c.name;
    if (!c.ignoredBecause) {
      EXPECT_EQ(ignored, std::vector<std::string>{}) << c.name;
      continue;
    }
    ASSERT_EQ(ignored.size(), 1u) << c.name;
    EXPECT_TRUE(ignored[0].starts_with("[llm] 已忽略 " + h.dir + "/fill_llm_user.yaml（按未保存处理）: "))
        << c.name << ": " << ignored[0];
    EXPECT_NE(ignored[0].find(c.ignoredBecause), std::string::npos) << c.name << ": " << ignored[0];
  }
}

TEST(ResolveLLMEndpoint, ActiveSettingsFirstThenTheRequestsThenNone) {
  struct Case {
    const char* name;
    LLMSettings active, request, want;
    const char* source;
  };
  const Case cases[] = {
      {"active complete wins", {" m ", "u", "k"}, {"rm", "ru", "rk"}, {"m", "u", "k"},
       "用户本地配置"},
      {"active key blank", {"m", "u", " \u3000"}, {" rm", "ru", "rk"}, {"rm", "ru", "rk"},
       "对话框临时"},
      {"active model empty although a key is there", {"", "u", "k"}, {"", "", ""}, {"", "", ""},
       "未知(缺配置)"},
      {"request incomplete", {}, {"rm", "", "rk"}, {"", "", ""}, "未知(缺配置)"},
      {"a server on this machine needs no key", {"m", "http://127.0.0.1:8080/v1", ""},
       {"rm", "ru", "rk"}, {"m", "http://127.0.0.1:8080/v1", ""}, "用户本地配置"},
      {"another machine does", {"m", "http://10.0.0.1:8080/v1", ""}, {"rm", "ru", ""},
       {"", "", ""}, "未知(缺配置)"},
  };
  for (const Case& c : cases) {
    setActiveLLMSettings(c.active);
    LLMSettings got = resolveLLMEndpoint(c.request.Model, c.request.BaseURL, c.request.APIKey);
    EXPECT_EQ(got.Model, c.want.Model) << c.name;
    EXPECT_EQ(got.BaseURL, c.want.BaseURL) << c.name;
    EXPECT_EQ(got.APIKey, c.want.APIKey) << c.name;
    EXPECT_EQ(cfgSource(c.request.Model, c.request.BaseURL, c.request.APIKey), c.source)
        << c.name;
  }
  setActiveLLMSettings({});
}

TEST(LoopbackBaseURL, OnlyThisMachinesAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8080/v1", true},
      {"http://localhost:11434/v1", true},
      {"HTTP://LocalHost/v1", true},
      {"https://[::1]:8443/v1", true},
      {"http://user:pw@127.0.0.1:1/v1", true},
      {" http://127.0.0.1/v1 ", true},
      {"http://127.0.0.2/v1", false},
      {"http://localhost.example.com/v1", false},
      {"http://127.0.0.1.example.com/v1", false},
      {"http://example.com/127.0.0.1", false},
      {"http://example.com@evil/v1", false},
      {"ftp://127.0.0.1/v1", false},
      {"127.0.0.1:8080/v1", false},
      {"", false},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(isLoopbackBaseURL(url), want) << url;
  EXPECT_TRUE(modelConfigured({"", "https://api.example.com/v1", "sk"}));
  EXPECT_TRUE(modelConfigured({"", "http://localhost:1/v1", ""}));
  EXPECT_FALSE(modelConfigured({"m", "https://api.example.com/v1", " "}));
}

TEST(MaskURL, DropsUserInfoTrailingSlashesAndTheOperationPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.example.com/v1/chat/completions/", "https://api.example.com/v1"},
      {"https://api.example.com/v1/chat/completions", "https://api.example.com/v1"},
      {"https://api.example.com/v1///", "https://api.example.com/v1"},
      {"https://api.example.com/v1", "https://api.example.com/v1"},
      {"https://h/a/chat/completions/x/chat/completions", "https://h/a"},
      {"", ""},
      // The user name and password of the address never reach the log.
      {"https://user:pa55@api.example.com/v1/", "https://api.example.com/v1"},
      {"http://u%40x:p@ss@127.0.0.1:8080/v1/chat/completions", "http://127.0.0.1:8080/v1"},
      {"https://token@h", "https://h"},
      {"https://h/v1?next=a@b", "https://h/v1?next=a@b"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(maskURL(in), want) << in;
}

TEST(MatchOrgShortName, FirstEntryInFileOrderWins) {
  ConfigHome h(R"(org_short_names:
  - {keywords: ["", 空名], short_name: "  "}
  - {keywords: ["", 财政], short_name: " 财 "}
  - {keywords: [财政局, 教育], short_name: 教}
  - {keywords: ["市 "], short_name: 市}
  - {keywords: [Bureau], short_name: B}
)");
  h.load();
  const std::pair<const char*, const char*> cases[] = {
      {"某市财政局", "财"},          // both entries fit: the earlier one wins
      {"  某市教育局\u3000", "教"},  // the name is trimmed
      {"空名单位", ""},              // an entry whose short name is blank is skipped
      {"", ""},
      {" \t", ""},
      {"某市 教育", "教"},
      {"某市 卫健委", "市"},  // a keyword's own trailing space must be in the name
      {"某市卫健委", ""},
      {"bureau", ""},  // case-sensitive
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(matchOrgShortName(name), want) << name;
}

TEST(MatchOrgShortName, EmptyTableNeverMatches) {
  for (const char* system : {"org_short_names: []\n", "system_prompt: s\n"}) {
    ConfigHome h(system);
    h.load();
    EXPECT_EQ(matchOrgShortName("国务院办公厅"), "") << system;
  }
}

TEST(MatchOrgShortName, ShippedTable) {
  ConfigHome h(test::readText(test::sourceDir() + "/data/fill_llm.yaml"));
  h.load();
  EXPECT_EQ(matchOrgShortName("国务院办公厅"), "国办");
  EXPECT_EQ(matchOrgShortName("中共中央办公厅秘书局"), "中办");
  EXPECT_EQ(matchOrgShortName("某省人民政府"), "");
}

TEST(QuoteText, EscapesWhatALogLineWouldHide) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"gpt-4o 模型", "\"gpt-4o 模型\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"x\ny\tz\r", "\"x\\ny\\tz\\r\""},
      {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {"\xff" "a", "\"\\xffa\""},
      {"\u3000m\u00a0\u200b", "\"\\u3000m\\u00a0\\u200b\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quoteText(in), want) << in;
}

}  // namespace
}  // namespace kestrin
