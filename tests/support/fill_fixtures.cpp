#include "tests/support/fill_fixtures.h"

#include <filesystem>
#include <stdexcept>

#include "backend/base/embed_data.h"
#include "backend/llm/llm_config.h"
#include "backend/templates/field_defaults.h"
#include "backend/templates/template_fields.h"
#include "backend/templates/templates.h"

namespace kestrin::test {

BuiltinData::BuiltinData() {
  std::filesystem::create_directories(tmp);
  ensureEmbeddedData();
  loadFillTemplates();
  loadLLMConfig();
  if (fillTemplates().size() < builtinTemplateIDs().size())
    throw std::runtime_error("built-in templates missing from the data folder");
}

std::vector<std::string> BuiltinData::tempEntries() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(tmp))
    names.push_back(e.path().filename().string());
  return names;
}

const std::vector<std::string>& builtinTemplateIDs() {
  static const std::vector<std::string> ids = {"01.报告请示", "02.函件", "03.公告通知",
                                               "04.会议纪要"};
  return ids;
}

FieldValues hardValues() {
  return {
      {"机构名称", "R&D <研究> 中心"},
      {"文号", ""},
      {"标题", ""},
      {"主送机关", "各区\"财政局\"\n各部门"},
      {"正文", "第一段 A&B 含'引号'\n\n第二段 <重要> 内容\n第三段 \"结束\""},
      {"附件", "1. 预算表&明细\n2. 说明<草稿>\n3. 附录'甲'"},
      {"落款单位", ""},
      {"成文日期", "2025年3月1日"},
      {"联系人", ""},
      {"联系电话", "010-8888 & 9999"},
      {"空行", "3"},
      {"抄送", "各区 & 县<市>"},
      {"发文单位", ""},
      {"印发日期", ""},
      {"会议时间", "3月1日 <上午>"},
      {"会议地点", "一楼 & 二楼\n三楼"},
      {"会议主持", "王'五'"},
      {"请假人员", "赵六 \"病假\""},
      {"会议纪要", "纪要一 <甲>\n纪要二 & 乙"},
      {"与会人员签阅", "签阅 A&B"},
      {"呈报", "市政府 & 人大"},
  };
}

std::vector<std::string> hardValuesText(const std::string& id) {
  const std::string org = "R&D <研究> 中心";
  const std::string addressee = "各区\"财政局\"\n各部门：";
  const std::vector<std::string> body = {"第一段 A&B 含'引号'", "第二段 <重要> 内容", "第三段 \"结束\""};
  const std::vector<std::string> attachments = {"附件：1. 预算表&明细", "2. 说明<草稿>", "3. 附录'甲'"};
  const std::vector<std::string> signature = {org, "2025年3月1日", "（联系电话：010-8888 & 9999）"};
  std::vector<std::string> want = {DocNumberDefault(id, org)};
  auto add = [&want](const std::vector<std::string>& more) { want.insert(want.end(), more.begin(), more.end()); };
  if (id == "04.会议纪要") {
    add(body);
    add({"会议时间：3月1日 <上午>", "会议地点：一楼 & 二楼\n三楼", "会议主持：王'五'",
         "请假人员：赵六 \"病假\"", "会议纪要：纪要一 <甲>\n纪要二 & 乙", "与会人员签阅：签阅 A&B",
         "签字代表对本纪要内容认可；如有不同意见，请在签字处注明。", "呈报：市政府 & 人大",
         "抄送：各区 & 县<市>", org + "  印发"});
    return want;
  }
  want.push_back(addressee);
  add(body);
  if (id != "02.函件") add(attachments);
  add(signature);
  if (id == "01.报告请示") want.push_back("抄送：各区 & 县<市>");
  if (id != "02.函件") want.push_back(org + "  2025年3月1日印发");
  return want;
}

FieldValues valuesFor(const std::string& templateID, const FieldValues& values) {
  std::vector<std::string> fields;
  if (Error err = GetTemplateFields(templateID, fields)) throw std::runtime_error(err.message());
  FieldValues out;
  for (const std::string& f : fields) {
    auto it = values.find(f);
    out[f] = it == values.end() ? "" : it->second;
  }
  return out;
}

}  // namespace kestrin::test
