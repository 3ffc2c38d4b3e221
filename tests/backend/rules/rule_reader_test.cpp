// The offline reader on small texts: the forms of dates, numbers and contact lines, the
// joining of lines that a PDF wrapped, text without structure and hostile text.
#include <gtest/gtest.h>

#include <chrono>

#include "backend/rules/doc_parts.h"
#include "backend/rules/offline_extract.h"
#include "backend/rules/rule_fields.h"
#include "backend/rules/rule_text.h"
#include "tests/support/llm_home.h"

namespace kestrin {
namespace {

// The fields of a notice template; read() fills only the names it is given.
const std::vector<std::string> kNotice = {"机构名称", "文号", "标题", "主送机关", "正文",
                                          "附件", "落款单位", "成文日期", "联系人", "联系电话",
                                          "空行", "发文单位", "印发日期"};
// The fields of a minutes template, which has meeting labels and no contact lines.
const std::vector<std::string> kMinutes = {"机构名称", "文号", "标题", "正文", "会议时间",
                                           "会议地点", "会议主持", "请假人员", "会议纪要",
                                           "与会人员签阅", "空行", "呈报", "抄送", "发文单位",
                                           "印发日期"};

// Looks up without operator[], so a missing field reads as "" and is not added to the map.
std::string field(const FieldValues& v, const std::string& name) {
  auto it = v.find(name);
  return it == v.end() ? "" : it->second;
}

FieldValues read(const std::string& text, const std::vector<std::string>& fields = kNotice) {
  // Splits the text into document parts first, then maps those parts onto the requested field
  // names.
  return ruleFieldValues(readDocumentParts(text), fields);
}

TEST(RuleText, DatesNumbersAndListMarkers) {
  struct Date {
    const char* line;
    bool whole;
  };
  // Only a line that is a whole date counts: Arabic or Chinese numerals (with either circle for
  // zero), hyphen or dot forms, full-width digits and inner spaces pass. Trailing words, a
  // five-digit year, an extra number part or a leading 第 fail.
  for (const Date& d : std::initializer_list<Date>{{"2026年3月12日", true},
                                                    {"二〇二六年一月二十日", true},
                                                    {"二○二六年十二月三十一日", true},
                                                    {"2026-03-12", true},
                                                    {"2026.3.12", true},
                                                    {"２０２６年３月１２日", true},
                                                    {"2026 年 3 月 12 日", true},
                                                    {"2026年3月12日印发", false},
                                                    {"12026年3月12日", false},
                                                    {"2026-03-12-01", false},
                                                    {"第2026年", false}})
    EXPECT_EQ(isDateLine(fromUTF8(d.line)), d.whole) << d.line;

  const std::pair<const char*, const char*> numbers[] = {
      {"江交〔2026〕18号　　　　签发人：陈立新", "江交〔2026〕18号"},
      {"临教函[2026]5号", "临教函[2026]5号"},
      {"青政发（2026）3号", "青政发（2026）3号"},
      {"〔2026〕3号", "〔2026〕3号"},
      {"某办发〔 2026 〕第 15 号", "某办发〔2026〕第15号"},
      {"根据2026年3号文件", ""},
  };
  for (const auto& [line, want] : numbers)
    EXPECT_EQ(toUTF8(findDocNumber(fromUTF8(line))), want) << line;

  for (const char* issue : {"第3期", "（2026年第1号）", "2026年第3号", "总第12期"})
    EXPECT_TRUE(isIssueNumberLine(fromUTF8(issue))) << issue;
  EXPECT_FALSE(isIssueNumberLine(fromUTF8("第三条规定")));

  const std::pair<const char*, size_t> markers[] = {
      {"一、总体要求", 2}, {"（一）加强领导", 3}, {"1．方案", 2}, {"2.方案", 2},
      {"（3）表", 3},      {"第十二条 范围", 4},  {"2.5万元", 0}, {"2026年", 0}};
  for (const auto& [line, want] : markers)
    EXPECT_EQ(listMarkerLength(fromUTF8(line)), want) << line;
}

TEST(RuleReader, ContactLinesInTheirUsualForms) {
  struct Case {
    const char* line;
    const char* name;
    const char* phone;
  };
  const Case cases[] = {
      {"（联系人：王晓明，联系电话：0571-87654321）", "王晓明", "0571-87654321"},
      {"联系人:郑伟  联系电话:13800138000", "郑伟", "13800138000"},
      {"联系人：李静；电话：（0576）88123456", "李静", "（0576）88123456"},
      {"联系人及电话：孙立，13906571234", "孙立", "13906571234"},
      {"电话：0576-86231001", "", "0576-86231001"},
      {"联系人：赵敏（0571-85012345）", "赵敏", "0571-85012345"},
  };
  for (const Case& c : cases) {
    FieldValues v = read(std::string("关于开展检查的通知\n各单位：\n请认真开展检查。\n") + c.line +
                         "\n某市某局\n2026年3月1日\n");
    EXPECT_EQ(field(v, "联系人"), c.name) << c.line;
    EXPECT_EQ(field(v, "联系电话"), c.phone) << c.line;
    // The body must be just the body line, so the contact line is taken out of 正文 instead of
    // staying in it.
    EXPECT_EQ(field(v, "正文"), "请认真开展检查。") << c.line;
  }
}

TEST(RuleReader, LinesAPdfWrappedAreJoinedAgain) {
  // Every full line holds 28 characters; page numbers and the paragraph's last lines stay
  // where they are.
  const std::string text =
      "关于做好春季防火工作的通知\n"
      "各乡镇人民政府：\n"
      "为切实做好春季森林防火工作，有效预防和遏制森林火灾发生，\n"
      "保护森林资源和人民群众生命财产安全，现将有关事项通知如\n"
      "下。\n"
      "— 1 —\n"
      "一、加强火源管控。严格落实野外用火审批制度，清明节期间\n"
      "各乡镇要在重点路口设卡检查。\n"
      "二、强化应急值守。实行二十四小时值班和领导带班制度。\n"
      "三、做好物资储备。各乡镇要备足扑火工具和灭火器材，确保\n"
      "一旦发生火情能够及时有效处置。\n"
      "临川县人民政府\n"
      "2026年3月1日\n";
  // The "— 1 —" page line is dropped, wrapped lines are joined without a break, and each numbered
  // item starts its own line again.
  EXPECT_EQ(field(read(text), "正文"),
            "为切实做好春季森林防火工作，有效预防和遏制森林火灾发生，保护森林资源和人民群众生命"
            "财产安全，现将有关事项通知如下。\n"
            "一、加强火源管控。严格落实野外用火审批制度，清明节期间各乡镇要在重点路口设卡检查。\n"
            "二、强化应急值守。实行二十四小时值班和领导带班制度。\n"
            "三、做好物资储备。各乡镇要备足扑火工具和灭火器材，确保一旦发生火情能够及时有效处置。");
  // One paragraph a line, as .docx and typed .txt give it, is never joined.
  const std::string typed =
      "关于做好春季防火工作的通知\n各乡镇人民政府：\n第一段比较短。\n第二段也不长。\n"
      "临川县人民政府\n2026年3月1日\n";
  // The short lines never fill a whole line, so each one stays its own paragraph.
  EXPECT_EQ(field(read(typed), "正文"), "第一段比较短。\n第二段也不长。");
}

TEST(RuleReader, MinutesLabelsUnderTheirSynonyms) {
  const std::string text =
      "某县人民政府常务会议纪要\n第5期\n"
      "关于研究防汛工作的会议纪要\n"
      "会议时间：2026年4月2日\n地点：县政府会议室\n主持人：县长 陈伟\n"
      "参加人员：陈伟、林芳、王强、\n李明、周涛\n缺席：刘洋\n记录人：张丽\n列席：县水利局\n"
      "　　会议研究了防汛工作。\n"
      "呈报：县委常委。\n抄送：县人大常委会办公室。\n某县人民政府办公室　　2026年4月3日印发\n";
  FieldValues v = read(text, kMinutes);
  // Synonyms map onto the template's names: 地点, 主持人, 参加人员, 缺席 and 记录人. The attendee list that
  // wraps after a trailing 、 is joined into one. 会议纪要 is cut off the header to give 机构名称, and the
  // 印发 line splits into the issuer and the date.
  const std::pair<const char*, const char*> want[] = {
      {"机构名称", "某县人民政府常务"}, {"文号", "第5期"},
      {"会议时间", "2026年4月2日"},    {"会议地点", "县政府会议室"},
      {"会议主持", "县长 陈伟"},       {"与会人员签阅", "陈伟、林芳、王强、李明、周涛"},
      {"请假人员", "刘洋"},            {"会议纪要", "张丽"},
      {"呈报", "县委常委。"},          {"抄送", "县人大常委会办公室。"},
      {"发文单位", "某县人民政府办公室"}, {"印发日期", "2026年4月3日"},
  };
  for (const auto& [name, value] : want) EXPECT_EQ(field(v, name), value) << name;
  // A label without a field of its own stays in the body.
  EXPECT_EQ(field(v, "正文"), "列席：县水利局\n会议研究了防汛工作。");
  EXPECT_EQ(ruleDocumentType(readDocumentParts(text)), "会议纪要");
}

TEST(RuleReader, AnyOtherFieldFromItsLabelledLine) {
  // 项目名称 has no special rule; its labelled line is still taken out of the body because it is a
  // requested field.
  FieldValues v = read("关于申报项目的通知\n各单位：\n项目名称：城区绿道建设\n请按时申报。\n",
                       {"标题", "正文", "项目名称"});
  EXPECT_EQ(field(v, "项目名称"), "城区绿道建设");
  EXPECT_EQ(field(v, "正文"), "请按时申报。");
}

TEST(RuleReader, DocumentTypeFromTitleThenStructure) {
  const std::pair<const char*, const char*> cases[] = {
      {"关于申请经费的请示\n市政府：\n请批准。\n", "报告请示"},
      {"关于工作情况的报告\n市政府：\n特此报告。\n", "报告请示"},
      {"关于商请支持的函\n某局：\n特此函告。\n", "函件"},
      {"关于同意调整计划的复函\n某局：\n此复。\n", "函件"},
      {"某市人民政府公告\n现将有关事项公告如下。\n", "公告通知"},
      {"关于考核结果的通报（第二批）\n各单位：\n现予通报。\n", "公告通知"},
      {"关于防汛工作的会议纪要\n会议研究了防汛。\n", "会议纪要"},
      // No telling title: the structure decides.
      {"某局局长办公会议纪要\n〔2026〕3号\n会议研究了防汛。\n", "会议纪要"},
      {"时间：2026年3月1日\n地点：会议室\n会议研究了防汛。\n", "会议纪要"},
      {"某局\n某函〔2026〕3号\n某单位：\n请协助。\n", "函件"},
      {"某单位：\n现将有关事项通知如下。\n特此通知。\n", "公告通知"},
      {"一段没有任何结构的文字。\n", "未知"},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(ruleDocumentType(readDocumentParts(text)), want) << text;
}

TEST(RuleReader, TextWithoutStructureIsAllBody) {
  const std::string text = "今天天气很好，我们去公园散步。\n\n回来以后写了一篇日记。";
  FieldValues v = read(text);
  // The empty line disappears, and 正文 is the only field that gets set.
  EXPECT_EQ(field(v, "正文"), "今天天气很好，我们去公园散步。\n回来以后写了一篇日记。");
  EXPECT_EQ(v.size(), 1u);
  // A line that merely ends in 文件 is no red header.
  v = read("一个名叫 --detect.txt 的文件\n");
  EXPECT_EQ(field(v, "正文"), "一个名叫 --detect.txt 的文件");
  EXPECT_EQ(field(v, "机构名称"), "");
}

// Each shape is repeated up to 4 MiB (4 << 20 bytes) and read on its own, with the minutes fields.
TEST(RuleReader, HostileTextEndsQuickly) {
  // Four megabytes in shapes that make a careless reader go back and forth: one endless line,
  // endless colon lines, endless attachment items, endless dates and header lines.
  const std::vector<std::string> units = {"关于", "附件：1．表\n", "时间：x、\n", "2026年3月1日\n",
                                          "某某文件\n", "（\n", "抄送：\n", "\n"};
  for (const std::string& unit : units) {
    std::string text;
    while (text.size() < (size_t(4) << 20)) text += unit;
    auto start = std::chrono::steady_clock::now();
    FieldValues v = read(text, kMinutes);
    auto took = std::chrono::steady_clock::now() - start;
    // A generous bound: the reader is linear; a quadratic one takes hours here.
    EXPECT_LT(took, std::chrono::seconds(20)) << unit;
  }
}

TEST(OfflineExtract, CompletesWithDefaultsAndReportsWhatItCouldNotRead) {
  test::LLMHome home;
  const std::string text =
      "国务院办公厅\n关于商请支持开展联合调研的函\n某省人民政府：\n"
      "为做好联合调研工作，现商请贵方给予支持。\n国务院办公厅\n2026年3月1日\n";
  SmartExtractResult r;
  // An Error that is false means success; the file name, the text, no template id and detection
  // turned on are passed.
  ASSERT_FALSE(OfflineExtract("来函.txt", text, "", true, r));
  EXPECT_EQ(r.DetectedTemplateID, "02.函件");
  EXPECT_EQ(r.Method, "offline");
  EXPECT_EQ(r.OrgShortName, "国办");
  EXPECT_EQ(r.Fields.at("机构名称"), "国务院办公厅");
  // Only the prefix of 文号 is checked.
  EXPECT_EQ(r.Fields.at("文号").rfind("国办函〔", 0), 0u) << r.Fields.at("文号");
  EXPECT_EQ(r.Fields.at("正文"), "为做好联合调研工作，现商请贵方给予支持。");
  // Fields the text does not supply are listed in Unmatched, and TotalFields counts every field of
  // the detected template.
  EXPECT_EQ(r.Unmatched, (std::vector<std::string>{"联系人", "联系电话", "空行"}));
  EXPECT_EQ(r.TotalFields, 10);

  struct Failure {
    std::string file, content, id;
    bool detect;
    const char* want;
  };
  const Failure failures[] = {
      {"a.txt", " \n\u3000\n", "", true, "文档未提取到文本内容"},
      {"a.txt", "一段没有任何结构的文字。", "", true,
       "未能自动匹配模板（识别为：未知），请手动选择模板"},
      {"a.txt", text, "", false, "未提供模板（可开启自动识别）"},
      {"a.txt", text, "99.不存在", false, "未找到模板: 99.不存在"},
      {"a.xyz", text, "02.函件", false, "文档解析失败: "},
  };
  for (const Failure& f : failures) {
    Error err = OfflineExtract(f.file, f.content, f.id, f.detect, r);
    ASSERT_TRUE(err) << f.want;
    EXPECT_EQ(err.message().rfind(f.want, 0), 0u) << err.message();
  }
}

}  // namespace
}  // namespace kestrin
