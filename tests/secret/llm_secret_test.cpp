// Model settings against a real secret service: every test of this binary runs on a private
// session bus with a fresh GNOME Keyring (tests/support/with-keyring.sh).
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <filesystem>

#include "backend/llm/llm_config.h"
#include "backend/llm/llm_settings.h"
#include "backend/llm/secret_store.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::LogCapture;
using test::ScopedEnv;
using test::TempDir;

const std::string kKey = "sk-live-9d3e7a01c4b2f6";

// A data folder of its own holding the shipped fill_llm.yaml plus whatever a test adds.
struct Home {
  TempDir home;
  ScopedEnv appdata{"APPDATA", home.path};
  std::string dir = home / "kestrin-ui/data";
  std::string userFile = dir + "/fill_llm_user.yaml";
  std::string systemFile = dir + "/fill_llm.yaml";
  explicit Home(const std::string& extraSystem = "") {
    test::writeText(systemFile,
                    test::readText(test::sourceDir() + "/data/fill_llm.yaml") + extraSystem);
  }
};

void expectActive(const std::string& model, const std::string& base, const std::string& key,
                  const std::string& what) {
  LLMSettings a = activeLLMSettings();
  EXPECT_EQ(a.Model, model) << what;
  EXPECT_EQ(a.BaseURL, base) << what;
  EXPECT_EQ(a.APIKey, key) << what;
}

std::string storedKey(const std::string& dir) {
  std::string key = "unread";
  Error err = lookupAPIKey(dir, key);
  EXPECT_FALSE(err) << err.message();
  return key;
}

TEST(SecretService, IsTheHarnessOwn) {
  // The harness points HOME into a throw-away folder, so no test can reach a real keyring.
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_NE(std::string(home).find("kestrin-keyring-"), std::string::npos) << home;
  TempDir d;
  ASSERT_FALSE(storeAPIKey(d.path, "probe"));
  EXPECT_EQ(storedKey(d.path), "probe");
  ASSERT_FALSE(deleteAPIKey(d.path));
  EXPECT_EQ(storedKey(d.path), "");
  EXPECT_FALSE(deleteAPIKey(d.path));  // nothing left to delete is no failure
}

TEST(SaveUserLLMConfig, KeptKeyLivesInTheSecretServiceOnly) {
  Home h("\nuser_llm:\n  model: legacy\n  base_url: http://legacy/v1\n  api_key: sk-legacy-plain\n");
  test::writeText(h.userFile, "user_llm:\n  model: older\n  base_url: http://older/v1\n"
                              "  api_key: sk-older-plain\n");
  LogCapture log;
  loadLLMConfig();
  expectActive("older", "http://older/v1", "sk-older-plain", "a plain key of an older version");

  ASSERT_FALSE(SaveUserLLMConfig(" gpt-x ", " https://api.example.com/v1/ ", " " + kKey + "\n",
                                 /*keep=*/true));
  expectActive("gpt-x", "https://api.example.com/v1/", kKey, "right after the save");

  userLLMFile f;
  ASSERT_FALSE(parseUserLLMFile(test::readText(h.userFile), f));
  EXPECT_EQ(f.Model, "gpt-x");
  EXPECT_EQ(f.BaseURL, "https://api.example.com/v1/");
  EXPECT_EQ(f.APIKey, "");
  struct stat st{};
  ASSERT_EQ(::stat(h.userFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The section an older version left in the system file is gone, and with it its plain key.
  EXPECT_EQ(test::readText(h.systemFile),
            test::readText(test::sourceDir() + "/data/fill_llm.yaml") + "\n");

  setActiveLLMSettings({});
  loadLLMConfig();
  expectActive("gpt-x", "https://api.example.com/v1/", kKey, "after loading again");

  for (const std::string& secret : {kKey, std::string("sk-older-plain"),
                                    std::string("sk-legacy-plain")})
    EXPECT_EQ(test::filesContaining(h.home.path, secret), std::vector<std::string>{}) << secret;
  std::vector<std::string> lines = log.lines();
  for (const auto& line : lines) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[llm] 已加载配置: templates=4 orgShortNames=2 ads=true user=\"older\"",
                       "[llm] 已清理 fill_llm.yaml 中的 user_llm 残留",
                       "[llm] 已保存用户 LLM 配置（私有，不打包）到 " + h.userFile,
                       "[llm] 已加载配置: templates=4 orgShortNames=2 ads=true user=\"gpt-x\""}));
}

TEST(SaveUserLLMConfig, NotKeepingDiscardsTheStoredSettings) {
  Home h;
  ASSERT_FALSE(SaveUserLLMConfig("m1", "https://h/v1", kKey, true));
  ASSERT_EQ(storedKey(h.dir), kKey);

  LogCapture log;
  ASSERT_FALSE(SaveUserLLMConfig("m2", "https://h2/v1/chat/completions", "k2", false));
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "[llm] 已应用用户 LLM 配置（不持久化）并清理本地文件: "
                             "model=\"m2\" base=https://h2/v1"});
  EXPECT_FALSE(std::filesystem::exists(h.userFile));
  EXPECT_EQ(storedKey(h.dir), "");
  expectActive("m2", "https://h2/v1/chat/completions", "k2", "in force for this run");

  loadLLMConfig();
  expectActive("", "", "", "the next start has no stored settings");
}

TEST(SaveUserLLMConfig, KeepingAnEmptyKeyLeavesNoEntry) {
  // The system file's user_llm is what loading falls back on when the user file has no key;
  // it is written again after each save, as an older version's copy would still have it.
  const std::string legacy = "\nuser_llm: {model: sys-m, base_url: http://sys, api_key: sys-k}\n";
  Home h(legacy);
  ASSERT_FALSE(SaveUserLLMConfig("m", "u", kKey, true));
  ASSERT_FALSE(SaveUserLLMConfig("m", "u", "", true));
  EXPECT_EQ(storedKey(h.dir), "");
  userLLMFile f;
  ASSERT_FALSE(parseUserLLMFile(test::readText(h.userFile), f));
  EXPECT_EQ(f.Model, "m");

  test::writeText(h.systemFile, test::readText(h.systemFile) + legacy);
  loadLLMConfig();
  expectActive("sys-m", "http://sys", "sys-k", "user file without key");
}

TEST(SaveUserLLMConfig, KeyWithEmptyModelIsLoadedAsItIs) {
  Home h;
  ASSERT_FALSE(SaveUserLLMConfig("", "https://h/v1", kKey, true));
  loadLLMConfig();
  expectActive("", "https://h/v1", kKey, "loaded");
  LLMSettings r = resolveLLMEndpoint("", "", "");
  EXPECT_TRUE(r.Model.empty() && r.BaseURL.empty() && r.APIKey.empty());
  EXPECT_EQ(cfgSource("", "", ""), "未知(缺配置)");
}

TEST(SaveUserLLMConfig, ValuesThatYAMLWouldReadDifferentlySurviveTheRoundTrip) {
  Home h;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"null", "~"},
      {"true", "123"},
      {"a: b # c", "'x' \"y\""},
      {"- item", "{not: a map}"},
      {"模型\t名", "https://例子.中国/v1?a=1&b=#frag"},
  };
  for (const auto& [model, base] : cases) {
    ASSERT_FALSE(SaveUserLLMConfig(model, base, kKey, true)) << model;
    setActiveLLMSettings({});
    loadLLMConfig();
    expectActive(model, base, kKey, model);
  }
}

TEST(SaveUserLLMConfig, EachDataFolderHasItsOwnKey) {
  std::string firstDir;
  {
    Home a;
    firstDir = a.dir;
    ASSERT_FALSE(SaveUserLLMConfig("a", "ua", "key-a", true));
  }
  Home b;
  ASSERT_FALSE(SaveUserLLMConfig("b", "ub", "key-b", true));
  EXPECT_EQ(storedKey(b.dir), "key-b");
  EXPECT_EQ(storedKey(b.dir + "/"), "key-b");  // the same folder, spelt differently
  EXPECT_EQ(storedKey(b.dir + "/../data"), "key-b");
  EXPECT_EQ(storedKey(firstDir), "key-a");
  deleteAPIKey(firstDir);
}

TEST(SaveUserLLMConfig, FailedWriteGivesTheOldSettingsBackTheirKey) {
  Home h;
  ASSERT_FALSE(SaveUserLLMConfig("old", "u-old", "key-old", true));
  // A folder in the file's place makes the rename fail.
  std::filesystem::remove(h.userFile);
  test::writeText(h.userFile + "/blocker", "");
  LogCapture log;
  Error err = SaveUserLLMConfig("new", "u-new", kKey, true);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("写入 " + h.userFile + " 失败: ", 0), 0u) << err.message();
  EXPECT_EQ(err.message().find(kKey), std::string::npos);
  EXPECT_EQ(storedKey(h.dir), "key-old");
  expectActive("new", "u-new", kKey, "in force although the save failed");
  EXPECT_TRUE(log.lines().empty());
}

TEST(SaveUserLLMConfig, LockedKeyringIsToldInChinese) {
  Home h;
  GError* gerr = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &gerr);
  ASSERT_NE(service, nullptr) << (gerr ? gerr->message : "");
  GList* collections = secret_service_get_collections(service);
  ASSERT_GT(secret_service_lock_sync(service, collections, nullptr, nullptr, &gerr), 0)
      << (gerr ? gerr->message : "");
  g_list_free_full(collections, g_object_unref);
  g_object_unref(service);

  LogCapture log;
  Error err = SaveUserLLMConfig("m", "https://h/v1", kKey, true);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            "未能安全保存 API 密钥：系统密钥服务（Secret Service）不可用或拒绝保存，密钥没有写入任何"
            "地方: 系统密钥环已锁定：请先解锁“登录”密钥环（通常在登录桌面时自动解锁）后重试");
  // The service's own words go to the log, for whoever diagnoses it.
  std::vector<std::string> lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "[llm] 系统密钥服务的错误原文: Cannot create an item in a locked collection");
  EXPECT_FALSE(std::filesystem::exists(h.userFile));
  EXPECT_EQ(test::filesContaining(h.home.path, kKey), std::vector<std::string>{});
}

// The command-line tool, as a script would use it.
struct Cli {
  TempDir home;
  test::ProcessResult run(const std::vector<std::string>& args,
                          std::map<std::string, std::optional<std::string>> env = {},
                          const std::string& input = "") {
    std::vector<std::string> argv = {test::cliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    env["APPDATA"] = home.path;
    if (!env.count("KESTRIN_API_KEY")) env["KESTRIN_API_KEY"] = std::nullopt;
    return test::runProcess(argv, env, input);
  }
};

TEST(CliConfig, SetThenShowNeverPrintsTheKey) {
  Cli cli;
  auto set = cli.run({"config", "set", "--model", "gpt-x", "--base-url",
                      "https://api.example.com/v1/chat/completions/"},
                     {{"KESTRIN_API_KEY", kKey}});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  auto show = cli.run({"config", "show"});
  ASSERT_EQ(show.exitCode, 0) << show.err;
  EXPECT_EQ(show.out, "模型: gpt-x\n服务地址: https://api.example.com/v1\nAPI 密钥: 已保存\n");
  for (const auto* r : {&set, &show}) {
    EXPECT_EQ(r->out.find(kKey), std::string::npos);
    EXPECT_EQ(r->err.find(kKey), std::string::npos);
  }
  EXPECT_EQ(test::filesContaining(cli.home.path, kKey), std::vector<std::string>{});
}

TEST(CliConfig, KeyFromStandardInputAndNoKeep) {
  Cli cli;
  auto set = cli.run({"config", "set", "--model", "m", "--base-url", "https://h/v1"}, {},
                     kKey + "\n");
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(storedKey(cli.home / "kestrin-ui/data"), kKey);

  auto drop = cli.run({"config", "set", "--model", "m2", "--base-url", "https://h/v1", "--no-keep"},
                      {}, "other-key\n");
  ASSERT_EQ(drop.exitCode, 0) << drop.err;
  EXPECT_EQ(storedKey(cli.home / "kestrin-ui/data"), "");
  auto show = cli.run({"config", "show"});
  EXPECT_EQ(show.out, "模型: \n服务地址: \nAPI 密钥: 未保存\n");
}

TEST(CliConfig, AnEmptyKeyNeverDeletesTheStoredOne) {
  struct Case {
    const char* name;
    std::vector<std::string> extraArgs;
    std::optional<std::string> envKey;
    std::string input;
    int wantExit;
    std::string wantErr;
    std::string wantKey;  // stored afterwards
  };
  const Case cases[] = {
      // A script, a scheduled job or "< /dev/null" gives an empty standard input.
      {"empty standard input", {}, std::nullopt, "", 1,
       "标准输入中没有 API 密钥，未作修改；要删除已保存的密钥请用 --clear-key", kKey},
      {"blank standard input", {}, std::nullopt, " \n", 1,
       "标准输入中没有 API 密钥，未作修改；要删除已保存的密钥请用 --clear-key", kKey},
      {"empty environment variable", {}, "", "", 1,
       "环境变量 KESTRIN_API_KEY 为空，未作修改；要删除已保存的密钥请用 --clear-key", kKey},
      {"asked for", {"--clear-key"}, std::nullopt, "", 0,
       "已保存模型设置，并删除了已保存的 API 密钥", ""},
  };
  for (const Case& c : cases) {
    Cli cli;
    auto first = cli.run({"config", "set", "--model", "m1", "--base-url", "https://h/v1"},
                         {{"KESTRIN_API_KEY", kKey}});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    std::vector<std::string> args = {"config", "set", "--model", "m2", "--base-url", "https://h/v2"};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    auto r = cli.run(args, {{"KESTRIN_API_KEY", c.envKey}}, c.input);
    EXPECT_EQ(r.exitCode, c.wantExit) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.wantErr), std::string::npos) << c.name << ": " << r.err;
    std::string dir = cli.home / "kestrin-ui/data";
    EXPECT_EQ(storedKey(dir), c.wantKey) << c.name;
    // A refused save changes nothing at all.
    if (c.wantExit != 0) {
      EXPECT_NE(test::readText(dir + "/fill_llm_user.yaml").find("m1"), std::string::npos) << c.name;
    }
  }
}

}  // namespace
}  // namespace kestrin
