// Saving model settings where no secret service answers, and the active settings under
// concurrent use. The same operations against a real secret service are in tests/secret.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "backend/llm/llm_config.h"
#include "backend/llm/llm_settings.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::LogCapture;
using test::ScopedEnv;
using test::TempDir;

const char kKey[] = "sk-test-5f1c2e9a7b";

// A data folder of its own, with no secret service: the session bus address points at a
// socket that does not exist, and there is no display to start one from.
struct NoServiceHome {
  TempDir home;
  ScopedEnv appdata{"APPDATA", home.path};
  ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path + "/no-bus"};
  ScopedEnv display{"DISPLAY", std::nullopt};
  std::string dir = home / "kestrin-ui/data";
  NoServiceHome() { test::writeText(dir + "/fill_llm.yaml", "system_prompt: s\n"); }
};

void expectKeyNowhere(const NoServiceHome& h, const std::vector<std::string>& logLines,
                      const std::string& what) {
  EXPECT_EQ(test::filesContaining(h.home.path, kKey), std::vector<std::string>{}) << what;
  for (const auto& line : logLines) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
}

TEST(SaveWithoutSecretService, KeepingAKeyFailsClearlyAndStoresNothing) {
  NoServiceHome h;
  const std::string oldUser = "user_llm:\n  model: old\n  base_url: http://old\n";
  test::writeText(h.dir + "/fill_llm_user.yaml", oldUser);
  LogCapture log;
  Error err = SaveUserLLMConfig(" gpt-x ", "https://api.example.com/v1/", std::string(" ") + kKey,
                                /*keep=*/true);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "未能安全保存 API 密钥：系统密钥服务（Secret Service）不可用或拒绝保存，"
                           "密钥没有写入任何地方: 系统密钥服务不可用：请在已登录的桌面会话中运行 "
                           "GNOME 密钥环（gnome-keyring）或 KWallet 后重试");
  EXPECT_EQ(err.message().find(kKey), std::string::npos);
  // The settings are in force for this run all the same.
  LLMSettings a = activeLLMSettings();
  EXPECT_EQ(a.Model, "gpt-x");
  EXPECT_EQ(a.BaseURL, "https://api.example.com/v1/");
  EXPECT_EQ(a.APIKey, kKey);
  // The stored settings are as they were, and the key is in no file.
  EXPECT_EQ(test::readText(h.dir + "/fill_llm_user.yaml"), oldUser);
  expectKeyNowhere(h, log.lines(), "after the failed save");
  setActiveLLMSettings({});
}

TEST(SaveWithoutSecretService, WhatNeedsNoKeyStillWorks) {
  {
    NoServiceHome h;
    LogCapture log;
    ASSERT_FALSE(SaveUserLLMConfig("m", "https://h/v1/chat/completions/", kKey, false));
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "[llm] 已应用用户 LLM 配置（不持久化）并清理本地文件: "
                               "model=\"m\" base=https://h/v1"});
    EXPECT_EQ(activeLLMSettings().APIKey, kKey);
    expectKeyNowhere(h, log.lines(), "not kept");
    loadLLMConfig();
    EXPECT_EQ(activeLLMSettings().APIKey, "");
  }
  {
    // Keeping without a key stores model and address only; without a key they are not used.
    NoServiceHome h;
    LogCapture log;
    ASSERT_FALSE(SaveUserLLMConfig("m", "u", "", true));
    userLLMFile f;
    ASSERT_FALSE(parseUserLLMFile(test::readText(h.dir + "/fill_llm_user.yaml"), f));
    EXPECT_EQ(f.Model, "m");
    EXPECT_EQ(f.BaseURL, "u");
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "[llm] 已保存用户 LLM 配置（私有，不打包）到 " + h.dir +
                               "/fill_llm_user.yaml"});
  }
}

TEST(SaveWithoutSecretService, DiscardingStoredSettingsReportsTheKeyItCouldNotDelete) {
  NoServiceHome h;
  test::writeText(h.dir + "/fill_llm_user.yaml", "user_llm: {model: old, api_key: sk-old}\n");
  LogCapture log;
  Error err = SaveUserLLMConfig("m", "u", "k", false);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("删除系统密钥服务中的 API 密钥失败: 系统密钥服务不可用：", 0), 0u)
      << err.message();
  EXPECT_FALSE(std::filesystem::exists(h.dir + "/fill_llm_user.yaml"));
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0].rfind("[llm] 系统密钥服务的错误原文: Could not connect: ", 0), 0u)
      << log.lines()[0];
  EXPECT_EQ(log.lines()[1], "[llm] 清理本地 LLM 配置失败: " + err.message());
  EXPECT_EQ(activeLLMSettings().Model, "m");
  setActiveLLMSettings({});
}

TEST(CliConfig, SetWithoutSecretServiceFailsAndWritesNoKey) {
  TempDir home;
  std::map<std::string, std::optional<std::string>> env = {
      {"APPDATA", home.path},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path + "/no-bus"},
      {"DISPLAY", std::nullopt},
      {"KESTRIN_API_KEY", kKey},
      {"KESTRIN_LOG", "1"}};  // the log too must never show the key
  auto r = test::runProcess({test::cliPath(), "config", "set", "--model", "m", "--base-url",
                             "https://h/v1"},
                            env);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("未能安全保存 API 密钥"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(kKey), std::string::npos);
  EXPECT_EQ(r.out.find(kKey), std::string::npos);
  EXPECT_EQ(test::filesContaining(home.path, kKey), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(home / "kestrin-ui/data/fill_llm_user.yaml"));
}

TEST(CliConfig, WrongUsageExitsTwo) {
  TempDir home;
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"config"},
           {"config", "show", "x"},
           {"config", "set", "--model", "m"},
           {"config", "set", "--base-url", "u"},
           {"config", "set", "--model", "m", "--base-url"},
           {"config", "set", "--model", "m", "--base-url", "u", "--api-key", "k"},
           {"config", "delete"}}) {
    args.insert(args.begin(), test::cliPath());
    auto r = test::runProcess(args, {{"APPDATA", home.path}});
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_NE(r.err.find("用法: "), std::string::npos) << r.err;
  }
}

TEST(ActiveLLMSettings, ReadersNeverSeeAMixOfTwoTriples) {
  std::atomic<bool> stop{false};
  std::atomic<long> torn{0};
  const LLMSettings a{"model-a", "https://a.example/v1", "key-a"};
  const LLMSettings b{"a-much-longer-model-name-b", "https://b.example/v1/with/a/long/path",
                      "key-b-0123456789abcdef0123456789abcdef"};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) setActiveLLMSettings(i % 2 ? a : b);
    stop = true;
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        LLMSettings s = activeLLMSettings();
        bool isA = s.Model == a.Model && s.BaseURL == a.BaseURL && s.APIKey == a.APIKey;
        bool isB = s.Model == b.Model && s.BaseURL == b.BaseURL && s.APIKey == b.APIKey;
        bool empty = s.Model.empty() && s.BaseURL.empty() && s.APIKey.empty();
        if (!isA && !isB && !empty) ++torn;
      }
    });
  writer.join();
  for (auto& r : readers) r.join();
  EXPECT_EQ(torn, 0);
  setActiveLLMSettings({});
}

}  // namespace
}  // namespace kestrin
