// Smart extraction: source document in, the template's fields out, against a local model
// service and the built-in templates.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "backend/llm/smart_extract.h"
#include "backend/templates/field_defaults.h"
#include "backend/templates/template_fields.h"
#include "backend/templates/templates.h"
#include "tests/support/llm_home.h"
#include "tests/support/llm_server.h"

namespace kestrin {
namespace {

using test::chatReply;
using test::LLMServer;
using test::ReceivedRequest;
using test::ServedReply;

const std::string kLetter =
    "国务院办公厅\n"
    "关于商请支持开展联合调研的函\n"
    "某省人民政府：\n"
    "为做好联合调研工作，现商请贵方给予支持。\n"
    "请予函复。\n"
    "国务院办公厅\n"
    "2025年3月1日\n"
    "（联系人：张三，联系电话：010-12345678）\n";

// Every field of 02.函件 but 主送机关.
const std::string kLetterReply =
    "机构名称：国务院办公厅\n"
    "文号：\n"
    "标题：关于商请支持开展联合调研的函\n"
    "正文：为做好联合调研工作，现商请贵方给予支持\n"
    "请予函复\n"
    "落款单位：国务院办公厅\n"
    "成文日期：2025年3月1日\n"
    "联系人：张三\n"
    "联系电话：010-12345678\n"
    "空行：";

bool isClassification(const ReceivedRequest& r) {
  return r.body.find("公文分类助手") != std::string::npos;
}

// Service answers a classification request with `classification` and an extraction request
// with `extraction`.
struct Service {
  std::string classification = "函件";
  std::string extraction = kLetterReply;
  int status = 200;
  LLMServer server{[this](const ReceivedRequest& r) {
    if (status != 200) return ServedReply{status, "{\"error\":\"denied\"}"};
    return ServedReply{200, chatReply(isClassification(r) ? classification : extraction)};
  }};
  LLMRequest request() const { return {"m", server.baseURL(), "sk-smart"}; }
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      out.push_back(isClassification(r) ? "识别" : "抽取");
    return out;
  }
};

std::vector<std::string> fieldsOf(const std::string& id) {
  std::vector<std::string> fields;
  EXPECT_FALSE(GetTemplateFields(id, fields)) << id;
  return fields;
}

TEST(SmartExtract, GivenTemplateFillsItsFields) {
  test::LLMHome home;
  Service svc;
  SmartExtractResult r;
  // With a template given, the detect flag asks for nothing.
  Error err = SmartExtract("函.txt", kLetter, "02.函件", /*detect=*/true, svc.request(), r);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(svc.kinds(), std::vector<std::string>{"抽取"});

  const std::vector<std::string> fields = fieldsOf("02.函件");
  EXPECT_EQ(r.TotalFields, int(fields.size()));
  EXPECT_EQ(r.DetectedTemplateID, "02.函件");
  EXPECT_EQ(r.Unmatched, std::vector<std::string>{"主送机关"});
  EXPECT_EQ(r.OrgShortName, "国办");
  EXPECT_EQ(r.Fields["标题"], "关于商请支持开展联合调研的函");
  EXPECT_EQ(r.Fields["正文"], "为做好联合调研工作，现商请贵方给予支持。\n请予函复。");
  EXPECT_EQ(r.Fields["联系电话"], "010-12345678");
  EXPECT_EQ(r.Fields["文号"], DocNumberDefault("02.函件", "国办"));
  EXPECT_EQ(r.Fields.count("主送机关"), 0u);

  // The letter's own prompt went out, with the template's field list and the trimmed text.
  std::string body = svc.server.requests()[0].body;
  std::string user = nlohmann::json::parse(body)["messages"][1]["content"];
  EXPECT_NE(user.find("函（含复函）"), std::string::npos) << user;
  EXPECT_NE(user.find("主送机关"), std::string::npos);
  EXPECT_TRUE(user.ends_with("\n国务院办公厅\n关于商请支持开展联合调研的函\n某省人民政府：\n"
                             "为做好联合调研工作，现商请贵方给予支持。\n请予函复。\n国务院办公厅\n"
                             "2025年3月1日\n（联系人：张三，联系电话：010-12345678）\n"))
      << user;
}

TEST(SmartExtract, DetectionChoosesTheTemplate) {
  test::LLMHome home;
  Service svc;
  svc.classification = "这是一份函件。";
  SmartExtractResult r;
  Error err = SmartExtract("函.txt", kLetter, " ", /*detect=*/true, svc.request(), r);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(svc.kinds(), (std::vector<std::string>{"识别", "抽取"}));
  EXPECT_EQ(r.DetectedTemplateID, "02.函件");
  EXPECT_EQ(r.TotalFields, int(fieldsOf("02.函件").size()));

  // A user template whose name holds the type and sorts first wins over the built-in one.
  std::filesystem::copy_file(home.dir + "/fill_templates/02.函件.docx",
                             home.dir + "/fill_templates/00.函件草稿.docx");
  loadFillTemplates();
  err = SmartExtract("函.txt", kLetter, "", /*detect=*/true, svc.request(), r);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(r.DetectedTemplateID, "00.函件草稿");
  // It has no prompt of its own in the system configuration: the built-in one serves.
  std::string user =
      nlohmann::json::parse(svc.server.requests().back().body)["messages"][1]["content"];
  EXPECT_TRUE(user.starts_with("请从下面的文档中抽取与字段清单对应的内容。")) << user;
}

TEST(SmartExtract, TypeWithoutTemplate) {
  test::LLMHome home;
  Service svc;
  svc.classification = "通知";
  SmartExtractResult r;
  Error err = SmartExtract("a.txt", kLetter, "", /*detect=*/true, svc.request(), r);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "未能自动匹配模板（识别为：未知），请手动选择模板");
  EXPECT_EQ(svc.kinds(), std::vector<std::string>{"识别"});
}

TEST(SmartExtract, DefaultsCompleteTheAnswer) {
  test::LLMHome home;
  Service svc;
  // Every field of 01.报告请示 named, 抄送 left empty.
  std::string reply;
  for (const std::string& f : fieldsOf("01.报告请示"))
    reply += f + "：" + (f == "抄送" ? "" : f == "正文" ? "为做好联合调研工作" : "") + "\n";
  svc.extraction = reply;
  SmartExtractResult r;
  Error err = SmartExtract("报告.txt", kLetter, "01.报告请示", false, svc.request(), r);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(r.Fields["抄送"], "无");
  EXPECT_EQ(r.Unmatched, std::vector<std::string>{});
  EXPECT_EQ(r.Fields["正文"], "为做好联合调研工作，现商请贵方给予支持。");
  EXPECT_EQ(r.OrgShortName, "");
}

TEST(SmartExtract, NoShortNameWithoutTable) {
  test::LLMHome home("system_prompt: s\n");
  Service svc;
  SmartExtractResult r;
  ASSERT_FALSE(SmartExtract("函.txt", kLetter, "02.函件", false, svc.request(), r));
  EXPECT_EQ(r.Fields["机构名称"], "国务院办公厅");
  EXPECT_EQ(r.OrgShortName, "");
}

TEST(SmartExtract, Failures) {
  test::LLMHome home;
  test::writeText(home.dir + "/fill_templates/99.坏模板.docx", "不是压缩包");
  loadFillTemplates();
  struct Case {
    const char* name;
    std::string file, content, templateID;
    bool detect;
    int status;
    std::string want;  // prefix of the message
    std::vector<std::string> wantRequests;
  };
  const Case cases[] = {
      {"only white space, with a template", "a.txt", " \n\u3000\n\t", "02.函件", false, 200,
       "文档未提取到文本内容", {}},
      {"only white space, detecting", "a.txt", " \n\n", "", true, 200, "文档未提取到文本内容",
       {}},
      {"no template, no detection", "a.txt", kLetter, " ", false, 200,
       "未提供模板（可开启自动识别）", {}},
      {"template settled before the document is read", "a.txt", "  ", "09.不存在", false, 200,
       "未找到模板: 09.不存在", {}},
      {"unreadable template", "a.txt", kLetter, "99.坏模板", false, 200, "解析模板失败: ", {}},
      {"unsupported document", "a.rtf", kLetter, "02.函件", false, 200, "文档解析失败: ", {}},
      {"broken .docx", "a.docx", "PK\x03\x04 broken", "", true, 200, "文档解析失败: ", {}},
      {"extraction refused", "a.txt", kLetter, "02.函件", false, 401,
       "智能抽取失败: LLM 返回错误(401): {\"error\":\"denied\"}", {"抽取"}},
      {"classification refused", "a.txt", kLetter, "", true, 401,
       "文档类型识别失败: LLM 返回错误(401): {\"error\":\"denied\"}", {"识别"}},
  };
  for (const Case& c : cases) {
    Service svc;
    svc.status = c.status;
    SmartExtractResult r;
    r.DetectedTemplateID = "old";
    Error err = SmartExtract(c.file, c.content, c.templateID, c.detect, svc.request(), r);
    ASSERT_TRUE(err) << c.name;
    EXPECT_TRUE(err.message().starts_with(c.want)) << c.name << ": " << err.message();
    EXPECT_EQ(svc.kinds(), c.wantRequests) << c.name;
    EXPECT_TRUE(r.Fields.empty() && r.DetectedTemplateID.empty()) << c.name;
  }
}

TEST(SmartExtractResultJSON, MembersAndNames) {
  SmartExtractResult r;
  r.Fields = {{"标题", "通知"}, {"正文", "一\n二"}};
  r.Unmatched = {"主送机关"};
  r.TotalFields = 3;
  r.DetectedTemplateID = "02.函件";
  r.OrgShortName = "国办";
  const std::string text = smartExtractResultJSON(r);
  EXPECT_EQ(nlohmann::json::parse(text),
            nlohmann::json::parse(R"({"fields": {"标题": "通知", "正文": "一\n二"},
                                      "unmatched": ["主送机关"], "total_fields": 3,
                                      "detected_template_id": "02.函件",
                                      "org_short_name": "国办", "method": "model"})"));
  EXPECT_LT(text.find("\"fields\""), text.find("\"unmatched\""));
  EXPECT_LT(text.find("\"total_fields\""), text.find("\"org_short_name\""));
  EXPECT_LT(text.find("\"org_short_name\""), text.find("\"method\""));
  EXPECT_EQ(nlohmann::json::parse(smartExtractResultJSON({}))["unmatched"],
            nlohmann::json::array());
}

}  // namespace
}  // namespace kestrin
