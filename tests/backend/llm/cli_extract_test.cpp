// kestrin extract: a source file through the command-line tool against a local model service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/llm_server.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::chatReply;
using test::LLMServer;
using test::ReceivedRequest;
using test::ServedReply;
using test::TempDir;

const std::string kEnvKey = "sk-cli-env-key-31415926";
const std::string kStoredKey = "sk-cli-stored-key-27182818";

const std::string kLetter =
    "国务院办公厅\n关于商请支持开展联合调研的函\n某省人民政府：\n"
    "为做好联合调研工作，现商请贵方给予支持。\n国务院办公厅\n2025年3月1日\n";

// Home is a user folder and a model service; run starts kestrin with the given arguments,
// no proxy, no secret service and, when given, the API key in KESTRIN_API_KEY.
struct Home {
  TempDir home;
  std::string source = home / "来函.txt";
  LLMServer server{[](const ReceivedRequest& r) {
    bool classify = r.body.find("公文分类助手") != std::string::npos;
    return ServedReply{200, chatReply(classify ? "函件" : "机构名称：国务院办公厅\n"
                                                        "标题：关于商请支持开展联合调研的函\n"
                                                        "主送机关：某省人民政府\n"
                                                        "正文：为做好联合调研工作")};
  }};
  Home() { test::writeText(source, kLetter); }

  test::ProcessResult run(std::vector<std::string> args, std::optional<std::string> key) {
    args.insert(args.begin(), {test::cliPath(), "extract"});
    return test::runProcess(
        args, {{"APPDATA", home.path},
               {"KESTRIN_API_KEY", key},
               {"KESTRIN_LOG", "1"},  // the log too must never show the key
               {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path + "/no-bus"},
               {"DISPLAY", std::nullopt},
               {"http_proxy", std::nullopt},
               {"https_proxy", std::nullopt},
               {"all_proxy", std::nullopt},
               {"ALL_PROXY", std::nullopt},
               {"HTTPS_PROXY", std::nullopt}});
  }
};

TEST(CliExtract, FillsTheLetterTemplate) {
  Home h;
  auto r = h.run({h.source, "--template", "02.函件", "--model", "cli-model", "--base-url",
                  h.server.baseURL()},
                 kEnvKey);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["detected_template_id"], "02.函件");
  EXPECT_EQ(j["total_fields"], 10);
  EXPECT_EQ(j["org_short_name"], "国办");
  EXPECT_EQ(j["fields"]["标题"], "关于商请支持开展联合调研的函");
  EXPECT_EQ(j["fields"]["主送机关"], "某省人民政府");
  EXPECT_EQ(j["fields"]["正文"], "为做好联合调研工作，现商请贵方给予支持。");
  EXPECT_TRUE(j["unmatched"].is_array());
  EXPECT_NE(std::find(j["unmatched"].begin(), j["unmatched"].end(), "联系电话"),
            j["unmatched"].end());

  ASSERT_EQ(h.server.requests().size(), 1u);
  EXPECT_EQ(h.server.requests()[0].authorization, "Bearer " + kEnvKey);
  EXPECT_EQ(nlohmann::json::parse(h.server.requests()[0].body)["model"], "cli-model");
  EXPECT_NE(r.err.find("[llm-debug] 抽取完成(纯文本)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(kEnvKey), std::string::npos);
  EXPECT_EQ(test::filesContaining(h.home.path, kEnvKey), std::vector<std::string>{});
}

TEST(CliExtract, DetectPicksTheTemplate) {
  Home h;
  auto r = h.run({h.source, "--detect", "--model", "m", "--base-url", h.server.baseURL()},
                 kEnvKey);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["detected_template_id"], "02.函件");
  EXPECT_EQ(h.server.requests().size(), 2u);
  EXPECT_NE(r.err.find("[llm-debug] 识别完成 | 类型=函件"), std::string::npos) << r.err;
}

TEST(CliExtract, StoredSettingsAndWhatOverridesThem) {
  Home h;
  test::writeText(h.home / "kestrin-ui/data/fill_llm_user.yaml",
                  "user_llm:\n  model: stored-model\n  base_url: " + h.server.baseURL() +
                      "\n  api_key: " + kStoredKey + "\n");
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::optional<std::string> envKey;
    std::string wantModel, wantKey;
  };
  const Case cases[] = {
      {"stored", {}, std::nullopt, "stored-model", kStoredKey},
      {"model flag", {"--model", "flag-model"}, std::nullopt, "flag-model", kStoredKey},
      {"key from the environment", {}, kEnvKey, "stored-model", kEnvKey},
  };
  for (const Case& c : cases) {
    size_t before = h.server.requests().size();
    std::vector<std::string> args = {h.source, "--template", "02.函件"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = h.run(args, c.envKey);
    ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    ASSERT_EQ(h.server.requests().size(), before + 1) << c.name;
    const ReceivedRequest got = h.server.requests().back();
    EXPECT_EQ(nlohmann::json::parse(got.body)["model"], c.wantModel) << c.name;
    EXPECT_EQ(got.authorization, "Bearer " + c.wantKey) << c.name;
    EXPECT_EQ(r.err.find(c.wantKey), std::string::npos) << c.name;
  }
}

TEST(CliExtract, WithoutAModelTheOfflineReaderAnswers) {
  Home h;
  const std::string notice = "未配置模型，已使用本机规则抽取（不联网）";
  auto r = h.run({h.source, "--detect"}, std::nullopt);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(notice), std::string::npos) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["method"], "offline");
  EXPECT_EQ(j["detected_template_id"], "02.函件");
  EXPECT_EQ(j["fields"]["机构名称"], "国务院办公厅");
  EXPECT_EQ(j["fields"]["标题"], "关于商请支持开展联合调研的函");
  EXPECT_EQ(j["fields"]["主送机关"], "某省人民政府");
  EXPECT_EQ(j["fields"]["正文"], "为做好联合调研工作，现商请贵方给予支持。");
  EXPECT_EQ(j["fields"]["成文日期"], "2025年3月1日");

  // --offline never goes to the network, even with a model configured, and needs no notice.
  r = h.run({h.source, "--template", "02.函件", "--offline", "--model", "m", "--base-url",
             h.server.baseURL()},
            kEnvKey);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["method"], "offline");
  EXPECT_EQ(r.err.find(notice), std::string::npos) << r.err;
  EXPECT_TRUE(h.server.requests().empty());

  r = h.run({h.source, "--template", "02.函件", "--model", "m", "--base-url", "https://x.invalid/v1"},
            std::nullopt);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(notice), std::string::npos) << "a key is what configures a remote model";
}

TEST(CliExtract, AServerOnThisMachineGetsNoKeyAndNoAuthorization) {
  Home h;
  auto r = h.run({h.source, "--template", "02.函件", "--model", "local-model", "--base-url",
                  h.server.baseURL()},
                 std::nullopt);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["method"], "model");
  ASSERT_EQ(h.server.requests().size(), 1u);
  EXPECT_EQ(h.server.requests()[0].authorization, "");
  EXPECT_EQ(r.err.find("本机规则"), std::string::npos) << r.err;
}

TEST(CliExtract, FailuresAndWrongUsage) {
  Home h;
  auto r = h.run({h.home / "missing.txt", "--template", "02.函件"}, kEnvKey);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("读取失败: "), std::string::npos) << r.err;

  r = h.run({h.source, "--template", "02.函件", "--base-url", h.server.baseURL()}, kEnvKey);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("智能抽取失败: 缺少 LLM 配置"), std::string::npos) << r.err;
  EXPECT_TRUE(h.server.requests().empty());

  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {},
           {"--detect"},
           {h.source, "--template", "02.函件", "--detect"},
           {h.source, "--template"},
           {h.source, "--api-key", "k"},
           {h.source, h.source}}) {
    auto u = h.run(args, kEnvKey);
    EXPECT_EQ(u.exitCode, 2) << u.err;
    EXPECT_NE(u.err.find("用法: kestrin extract"), std::string::npos) << u.err;
  }
}

}  // namespace
}  // namespace kestrin
