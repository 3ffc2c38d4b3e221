#include "backend/rules/rule_fields.h"

#include <algorithm>
#include <set>

namespace kestrin {

namespace {

using sv = std::u32string_view;
constexpr size_t npos = DocumentParts::npos;
// A paragraph's first line stands two characters in; a character pushed to the next line
// because a closing sign may not begin one can make it half a character shorter still.
constexpr size_t kIndentUnits = 5;

// The labels under which minutes name what the template's fields hold.
struct Synonyms {
  const char* field;
  std::vector<sv> labels;
};

const std::vector<Synonyms>& minutesSynonyms() {
  static const std::vector<Synonyms> table = {
      {"会议时间", {U"会议时间", U"时间"}},
      {"会议地点", {U"会议地点", U"地点"}},
      {"会议主持", {U"会议主持", U"主持", U"主持人", U"会议主持人"}},
      {"请假人员", {U"请假人员", U"请假", U"缺席", U"缺席人员"}},
      {"会议纪要", {U"会议纪要", U"记录", U"记录人", U"纪要", U"整理", U"会议记录", U"纪要整理"}},
      {"与会人员签阅",
       {U"与会人员签阅", U"出席", U"出席人员", U"参加人员", U"参会人员", U"与会人员", U"参加",
        U"出席人"}},
  };
  return table;
}

const LabelledLine* findLabel(const DocumentParts& p, const std::string& field) {
  std::vector<std::u32string> labels;
  for (const Synonyms& s : minutesSynonyms())
    if (field == s.field)
      for (sv l : s.labels) labels.emplace_back(l);
  if (labels.empty()) labels.push_back(withoutSpaces(fromUTF8(field)));
  for (const LabelledLine& l : p.labels)
    if (std::find(labels.begin(), labels.end(), l.label) != labels.end()) return &l;
  return nullptr;
}

bool has(const std::vector<std::string>& fields, const char* name) {
  return std::find(fields.begin(), fields.end(), name) != fields.end();
}

bool endsWithSentence(sv t) {
  return !t.empty() && sv(U"。！？；：.!?;:").find(t.back()) != sv::npos;
}

bool startsClosingPhrase(sv t) {
  for (sv p : {sv(U"特此"), sv(U"此复"), sv(U"妥否"), sv(U"当否"), sv(U"以上")})
    if (startsWith(t, p)) return true;
  return false;
}

// lastOfBlock reports a line after which the text of [.., to) has no further line before a
// blank one.
bool lastOfBlock(const DocumentParts& p, size_t k, size_t to) {
  for (size_t m = k + 1; m < to && m < p.lines.size(); ++m) {
    if (p.lines[m].pageNumber) continue;
    return p.lines[m].blank();
  }
  return true;
}

// appendParagraphs writes lines [from, to) as paragraphs, one a line: a blank line ends a
// paragraph, and a line of a hard-wrapped text goes on after a full line unless it is
// indented or starts a list item.
void appendParagraphs(const DocumentParts& p, size_t from, size_t to,
                      const std::vector<bool>& skip, std::u32string& out) {
  bool open = false, prevStarted = true;
  size_t prev = 0;
  for (size_t k = from; k < to && k < p.lines.size(); ++k) {
    const RuleLine& l = p.lines[k];
    if (l.pageNumber) continue;
    if (l.blank() || skip[k]) {
      open = false;
      prevStarted = true;
      continue;
    }
    // A paragraph's first line is indented by two characters, which a PDF's text does not
    // show: it is full two characters short of the others.
    const RuleLine& before = p.lines[prev];
    bool joins = open && !l.indented && listMarkerLength(l.text) == 0 &&
                 (isFullLine(p, before) || (prevStarted && isFullLine(p, before, kIndentUnits)));
    // A paragraph that ends exactly at the line's end: the next line is a new paragraph when
    // it is as wide as an indented first line, or a closing phrase.
    if (joins && endsWithSentence(before.text) &&
        ((!isFullLine(p, l) && isFullLine(p, l, kIndentUnits) && !lastOfBlock(p, k, to)) ||
         startsClosingPhrase(l.text)))
      joins = false;
    if (!joins && !out.empty()) out.push_back(U'\n');
    out += l.text;
    prevStarted = !joins;
    open = true;
    prev = k;
  }
}

void put(FieldValues& out, const std::vector<std::string>& fields, const char* name,
         const std::u32string& value) {
  if (value.empty() || !has(fields, name)) return;
  out[name] = toUTF8(value);
}

}  // namespace

FieldValues ruleFieldValues(const DocumentParts& p, const std::vector<std::string>& fields) {
  FieldValues out;
  std::vector<bool> skip(p.lines.size(), false);

  put(out, fields, "机构名称", p.headerOrg.empty() ? p.signature : p.headerOrg);
  put(out, fields, "文号", p.number);
  put(out, fields, "标题", p.title);
  put(out, fields, "主送机关", p.addressee);
  put(out, fields, "落款单位", p.signature);
  put(out, fields, "成文日期", p.date);
  put(out, fields, "联系人", p.contactName);
  put(out, fields, "联系电话", p.contactPhone);
  put(out, fields, "抄送", p.copyTo);
  put(out, fields, "呈报", p.reportTo);
  put(out, fields, "发文单位", p.issuer);
  put(out, fields, "印发日期", p.issueDate);
  if (has(fields, "附件") && !p.attachments.empty()) {
    std::u32string a;
    for (const std::u32string& item : p.attachments) {
      if (!a.empty()) a.push_back(U'\n');
      a += item;
    }
    put(out, fields, "附件", a);
  }

  // Every other field from its labelled line; the lines a field takes leave the body.
  for (const std::string& f : fields) {
    if (f == "正文" || f == "附件" || out.count(f)) continue;
    if (const LabelledLine* l = findLabel(p, f)) {
      out[f] = toUTF8(l->value);
      for (size_t k = l->first; k <= l->last; ++k) skip[k] = true;
    }
  }

  if (has(fields, "正文")) {
    // A contact paragraph that closes the body belongs to the contact fields.
    if (p.contactFirst != npos && p.contactFirst >= p.bodyBegin && p.contactLast < p.bodyEnd &&
        (has(fields, "联系人") || has(fields, "联系电话"))) {
      bool last = true;
      for (size_t k = p.contactLast + 1; k < p.bodyEnd; ++k)
        if (!p.lines[k].blank() && !p.lines[k].pageNumber && !skip[k]) last = false;
      if (last)
        for (size_t k = p.contactFirst; k <= p.contactLast; ++k) skip[k] = true;
    }
    std::u32string body;
    appendParagraphs(p, p.bodyBegin, p.bodyEnd, skip, body);
    // A template without an attachment field keeps the attachment note at the body's end.
    if (!has(fields, "附件") && p.attachFirst != npos)
      appendParagraphs(p, p.attachFirst, p.attachLast + 1, skip, body);
    put(out, fields, "正文", body);
  }
  return out;
}

std::string ruleDocumentType(const DocumentParts& p) {
  const sv t = titleEnding(p.title);
  if (endsWith(t, U"请示") || endsWith(t, U"报告")) return "报告请示";
  if (endsWith(t, U"函")) return "函件";
  for (sv k : {sv(U"通知"), sv(U"通报"), sv(U"公告"), sv(U"通告")})
    if (endsWith(t, k)) return "公告通知";
  if (endsWith(t, U"纪要")) return "会议纪要";

  if (p.minutesMark) return "会议纪要";
  std::set<std::string> minutes;
  for (const LabelledLine& l : p.labels)
    for (const Synonyms& s : minutesSynonyms())
      if (std::find(s.labels.begin(), s.labels.end(), sv(l.label)) != s.labels.end())
        minutes.insert(s.field);
  if (minutes.size() >= 2) return "会议纪要";

  const size_t bracket = p.number.find_first_of(U"〔［[（(【");
  if (bracket != npos && sv(p.number).substr(0, bracket).find(U'函') != sv::npos) return "函件";

  // The closing phrase of the body, read from its last lines.
  size_t looked = 0;
  for (size_t k = p.bodyEnd; k-- > p.bodyBegin && looked < 6;) {
    const sv line = p.lines[k].text;
    if (line.empty()) continue;
    ++looked;
    for (sv s : {sv(U"特此报告"), sv(U"请批示"), sv(U"请审批"), sv(U"妥否"), sv(U"当否"),
                 sv(U"请审示"), sv(U"请予审批")})
      if (line.find(s) != sv::npos) return "报告请示";
    for (sv s : {sv(U"特此函告"), sv(U"请予函复"), sv(U"此复"), sv(U"特此函复"), sv(U"函复为盼")})
      if (line.find(s) != sv::npos) return "函件";
    for (sv s : {sv(U"特此通知"), sv(U"特此公告"), sv(U"特此通告"), sv(U"特此通报")})
      if (line.find(s) != sv::npos) return "公告通知";
  }

  if (endsWith(t, U"批复")) return "函件";
  for (sv k : {sv(U"意见"), sv(U"决定"), sv(U"方案"), sv(U"办法"), sv(U"规定"), sv(U"决议"),
               sv(U"要点"), sv(U"计划"), sv(U"细则"), sv(U"规划"), sv(U"命令")})
    if (endsWith(t, k)) return "公告通知";
  return "未知";
}

}  // namespace kestrin
