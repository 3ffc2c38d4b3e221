// Removing the user_llm section that older versions left in fill_llm.yaml: a text edit that
// keeps every comment, checked against the parsed tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>

#include "backend/base/yaml_edit.h"
#include "backend/llm/llm_config.h"
#include "backend/llm/llm_settings.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

using test::LogCapture;
using test::ScopedEnv;
using test::TempDir;

const std::string kBefore = R"(# 墨衡 系统配置
#   第二行说明

# system_prompt 的说明
system_prompt: |
  第一行
  user_llm: 这一行属于提示词，不是键
  # 这一行也属于提示词

# 旧版本留下的模型设置
user_llm:
  model: old-model   # 行尾注释
  # 缩进的注释
  base_url: "http://old.example/v1"

  api_key: sk-plain-old
# ads 的说明
ads:
  enabled: true   # 开关
  nested:
    user_llm: {model: keep}
templates:
  "01.报告请示":
    user_prompt: >-
      折叠
      文本
)";

const std::string kAfter = R"(# 墨衡 系统配置
#   第二行说明

# system_prompt 的说明
system_prompt: |
  第一行
  user_llm: 这一行属于提示词，不是键
  # 这一行也属于提示词

# 旧版本留下的模型设置
# ads 的说明
ads:
  enabled: true   # 开关
  nested:
    user_llm: {model: keep}
templates:
  "01.报告请示":
    user_prompt: >-
      折叠
      文本
)";

unsigned modeOf(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Nothing in these tests may reach a real secret service.
struct NoSecretService {
  TempDir bus;
  ScopedEnv addr{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus.path + "/no-bus"};
  ScopedEnv display{"DISPLAY", std::nullopt};
};

TEST(RemoveTopLevelYAMLKey, KeepsCommentsBlockScalarsAndNestedKeys) {
  std::string out;
  ASSERT_FALSE(removeTopLevelYAMLKey(kBefore, "user_llm", out));
  EXPECT_EQ(out, kAfter);

  // Every comment outside the section survives, as the tree of everything else does.
  for (const char* comment : {"# 墨衡 系统配置", "#   第二行说明", "# system_prompt 的说明",
                              "# 旧版本留下的模型设置", "# ads 的说明", "# 开关"})
    EXPECT_NE(out.find(comment), std::string::npos) << comment;
  YAML::Node before = YAML::Load(kBefore), after = YAML::Load(out);
  EXPECT_FALSE(after["user_llm"].IsDefined());
  EXPECT_EQ(after.size(), before.size() - 1);
  EXPECT_EQ(YAML::Dump(after["system_prompt"]), YAML::Dump(before["system_prompt"]));
  EXPECT_EQ(YAML::Dump(after["ads"]), YAML::Dump(before["ads"]));
  EXPECT_EQ(YAML::Dump(after["templates"]), YAML::Dump(before["templates"]));

  fillLLMConfig a, b;
  ASSERT_FALSE(parseFillLLMConfig(kBefore, a));
  ASSERT_FALSE(parseFillLLMConfig(out, b));
  EXPECT_EQ(b.SystemPrompt, a.SystemPrompt);
  EXPECT_EQ(b.Templates.at("01.报告请示").UserPrompt, "折叠 文本");
  EXPECT_EQ(a.UserLLM.APIKey, "sk-plain-old");
  EXPECT_EQ(b.UserLLM.APIKey, "");
}

TEST(RemoveTopLevelYAMLKey, LayoutsOfTheSection) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string in, want;
  };
  const Case cases[] = {
      {"last, no final line break", "a: 1\nuser_llm:\n  model: x", "a: 1\n"},
      {"after a byte-order mark", bom + "user_llm: {model: x}\nb: 2\n", bom + "b: 2\n"},
      {"quoted key, comment after the colon", "\"user_llm\" :   # c\n  model: x\nb: 2\n",
       "b: 2\n"},
      {"sequence at the key's indentation", "user_llm:\n- a\n- b\nc: 3\n", "c: 3\n"},
      {"CRLF line ends", "a: 1\r\nuser_llm:\r\n  model: x\r\n# c\r\nb: 2\r\n",
       "a: 1\r\n# c\r\nb: 2\r\n"},
      {"comment at column 0 inside the value",
       "user_llm:\n  model: x\n# inside\n  api_key: y\n\n# next\nb: 2\n", "\n# next\nb: 2\n"},
      {"the only key", "# only a comment stays\nuser_llm: {a: 1}\n", "# only a comment stays\n"},
      {"a longer key is another key", "user_llm_x: 1\nuser_llm: 2\n", "user_llm_x: 1\n"},
      {"first of two", "user_llm: 1\nb: 2\nuser_llm: 3\n", "b: 2\nuser_llm: 3\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    Error err = removeTopLevelYAMLKey(c.in, "user_llm", out);
    EXPECT_FALSE(err) << c.name << ": " << err.message();
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST(RemoveTopLevelYAMLKey, RefusesAnEditItCannotProve) {
  struct Case {
    const char* name;
    const char* in;
  };
  const Case cases[] = {
      {"flow mapping: no line to remove", "{user_llm: {model: a}, b: 1}\n"},
      {"the rest refers into the section", "user_llm: &u {model: a}\nother: *u\n"},
      {"a quoted text goes on at column 0 with the same words",
       "a: 1\nb: \"x\nuser_llm: y\"\nuser_llm: z\n"},
  };
  for (const Case& c : cases) {
    bool found = false;
    ASSERT_FALSE(hasTopLevelYAMLKey(c.in, "user_llm", found)) << c.name;
    ASSERT_TRUE(found) << c.name;
    std::string out = "stale";
    Error err = removeTopLevelYAMLKey(c.in, "user_llm", out);
    EXPECT_TRUE(err) << c.name;
    EXPECT_EQ(out, "") << c.name;
  }
  bool found = true;
  EXPECT_TRUE(hasTopLevelYAMLKey("a: [\n", "user_llm", found));
  ASSERT_FALSE(hasTopLevelYAMLKey("a:\n  user_llm: 1\n", "user_llm", found));
  EXPECT_FALSE(found);
  ASSERT_FALSE(hasTopLevelYAMLKey("- user_llm\n", "user_llm", found));
  EXPECT_FALSE(found);
}

TEST(ClearPersistedUserLLM, RewritesFillLLMYamlPrivatelyAndLogs) {
  NoSecretService noService;
  TempDir dir;
  test::writeText(dir / "fill_llm.yaml", kBefore);
  ::chmod((dir / "fill_llm.yaml").c_str(), 0644);
  test::writeText(dir / "fill_llm_user.yaml", "user_llm: {model: m}\n");  // no key: no entry
  LogCapture log;
  Error err = clearPersistedUserLLM(dir.path);
  // The user file had settings, so the key entry had to be deleted too, and no secret service
  // answered: that is reported, while the other steps still ran.
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("删除系统密钥服务中的 API 密钥失败: ", 0), 0u) << err.message();
  EXPECT_FALSE(std::filesystem::exists(dir / "fill_llm_user.yaml"));
  EXPECT_EQ(test::readText(dir / "fill_llm.yaml"), kAfter);
  EXPECT_EQ(modeOf(dir / "fill_llm.yaml"), 0600u);
  // The service's own English reason stays in the log; the message is Chinese.
  EXPECT_EQ(err.message(), "删除系统密钥服务中的 API 密钥失败: 系统密钥服务不可用：请在已登录的桌面"
                           "会话中运行 GNOME 密钥环（gnome-keyring）或 KWallet 后重试");
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0].rfind("[llm] 系统密钥服务的错误原文: Could not connect: ", 0), 0u)
      << log.lines()[0];
  EXPECT_EQ(log.lines()[1], "[llm] 已清理 fill_llm.yaml 中的 user_llm 残留");

  // A second run finds nothing to do and touches nothing.
  LogCapture again;
  EXPECT_FALSE(clearPersistedUserLLM(dir.path));
  EXPECT_TRUE(again.lines().empty());
}

TEST(ClearPersistedUserLLM, FailuresLeaveTheSystemFileAsItWas) {
  NoSecretService noService;
  struct Case {
    const char* name;
    std::string system;  // "" for none
    bool systemIsFolder;
    bool userFileIsFolder;
    const char* wantPrefix;  // "" for success
  };
  const Case cases[] = {
      {"no system file", "", false, false, ""},
      {"only a nested user_llm", "a:\n  user_llm: {model: m}  # 注释\n", false, false, ""},
      {"malformed", "# 注释\nuser_llm: [\n", false, false, "解析 fill_llm.yaml 失败: "},
      {"edit not provable", "user_llm: &u {model: a}\nother: *u\n", false, false,
       "重写 fill_llm.yaml 失败: "},
      {"unreadable", "", true, false, "读取 fill_llm.yaml 失败: "},
      {"user file cannot be deleted, system file still cleaned", "user_llm: {}\nb: 1\n", false,
       true, "删除 fill_llm_user.yaml 失败: "},
      // Aliases that make the tree endless or huge are reported and the file left alone.
      {"cyclic alias", "a: &a [*a]\nuser_llm: {model: m}\n", false, false,
       "解析 fill_llm.yaml 失败: YAML 嵌套超过 64 层（或含循环别名）"},
      {"alias amplification",
       "a: &a [x, x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
       "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
       "e: [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\nuser_llm: {model: m}\n",
       false, false, "解析 fill_llm.yaml 失败: YAML 展开别名后超过 100000 个节点"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string sys = dir / "fill_llm.yaml";
    if (c.systemIsFolder) test::writeText(sys + "/x", "");
    else if (!c.system.empty()) test::writeText(sys, c.system);
    if (c.userFileIsFolder) test::writeText(dir / "fill_llm_user.yaml/x", "");
    Error err = clearPersistedUserLLM(dir.path);
    if (*c.wantPrefix == 0) {
      EXPECT_FALSE(err) << c.name << ": " << err.message();
    } else {
      ASSERT_TRUE(err) << c.name;
      EXPECT_EQ(err.message().rfind(c.wantPrefix, 0), 0u) << c.name << ": " << err.message();
    }
    if (c.userFileIsFolder) {
      EXPECT_EQ(test::readText(sys), "b: 1\n") << c.name;
    } else if (!c.systemIsFolder && !c.system.empty()) {
      EXPECT_EQ(test::readText(sys), c.system) << c.name;
    }
  }
}

}  // namespace
}  // namespace kestrin
