// layout_sweep — the closing block at the foot of the last page, for every built-in template
// that has one and every body length from 1 to 60 lines, through the real office engine: the
// full sweep behind the office test's handful of lengths.
//
// Each case lays the document out with the blank lines computed (two runs of the engine, the
// template's sample layout once per template) and measures the final PDF: the closing block's
// last line against the last line of the text block of the last page, the block's bottom rule
// against the text block's lower edge of the standard layout (37 + 225 mm from the top), and
// blank pages. A case passes when both distances are at most 1 mm and no page is blank.
//
// Usage: build/tools/layout_sweep [--from N] [--to M] [ID ...]
// One line per case, then a summary with the engine time per layout; exit 1 when a case fails.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/base/embed_data.h"
#include "backend/base/fsutil.h"
#include "backend/office/auto_layout.h"
#include "backend/office/child_roles.h"
#include "backend/office/layout_rules.h"
#include "backend/office/pdf_layout.h"
#include "backend/office/wordcom.h"
#include "backend/service.h"
#include "backend/templates/template_fields.h"

namespace {

using namespace kestrin;

// The lower edge of the standard text block, in points from the page's top.
constexpr double kBlockBottom = (37 + 225) * kPointsPerMM;

// bodyOfLines is a body of n paragraphs of one line each.
std::string bodyOfLines(int n) {
  std::string body;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) body += '\n';
    body += "第" + std::to_string(i) + "段正文用于检验版记是否落在末页版心最后一行。";
  }
  return body;
}

FieldValues caseValues(const std::vector<std::string>& fields, int lines) {
  FieldValues v;
  for (const std::string& f : fields) v[f] = "";
  auto set = [&v](const char* name, const char* value) {
    if (v.count(name)) v[name] = value;
  };
  set("机构名称", "某某市财政局");
  set("标题", "关于做好年度预算执行情况报告工作的通知");
  set("主送机关", "各区财政局，市直各部门");
  set("成文日期", "2025年3月1日");
  set("联系人", "张三");
  set("联系电话", "010-12345678");
  set("抄送", "市委办公室，市人大常委会办公室，市政协办公室");
  set("呈报", "市人民政府");
  set("会议时间", "2025年3月1日上午9时");
  set("会议地点", "市政府第一会议室");
  set("会议主持", "李四");
  v["正文"] = bodyOfLines(lines);
  return v;
}

struct Outcome {
  bool ok = false;
  std::string line;
};

Outcome runCase(const std::string& id, const std::vector<std::string>& fields, int lines,
                int& layouts, double& seconds) {
  FieldValues values = caseValues(fields, lines);
  LaidOutDocument doc;
  auto start = std::chrono::steady_clock::now();
  Error err = LayOutDocument(id, values, {.autoBlankLines = true}, doc);
  seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  layouts += doc.layouts;
  char buf[256];
  if (err) return {false, "排版失败: " + err.message()};
  PageFrame frame;
  PDFLayout layout;
  if ((err = templatePageFrame(id, frame)) || (err = readPDFLayout(doc.pdf, layout)))
    return {false, "测量失败: " + err.message()};
  ClosingBlock block = findClosingBlock(layout, frame);
  if (!block.found) return {false, "没有版记"};
  const TextRow& last = layout.rows[block.last];
  double lineOff = std::abs(frame.lastRowOn(last.page) - last.middle()) / kPointsPerMM;
  std::vector<double> rules;
  double ruleOff = 1e9;
  if (!horizontalRules(doc.pdf, last.page, 0.8 * (frame.right - frame.left), rules) && !rules.empty())
    ruleOff = std::abs(rules.back() - kBlockBottom) / kPointsPerMM;
  std::vector<int> blank = blankPages(layout, frame);
  bool ok = closingBlockAtFoot(layout, frame, block) && lineOff <= 1 && ruleOff <= 1 && blank.empty();
  std::string warnings;
  for (LayoutWarning w : doc.warnings) {
    warnings += ' ';
    warnings += layoutWarningText(w);
  }
  std::snprintf(buf, sizeof buf, "空行 %2d  %zu 页  末行 %.2f mm  分隔线 %.2f mm  空白页 %zu%s",
                doc.blankLines, layout.pages.size(), lineOff, ruleOff, blank.size(),
                warnings.c_str());
  return {ok, buf};
}

}  // namespace

int main(int argc, char** argv) {
  // The resident engine is started from the running executable, so this program can be one.
  if (int code = 0; runChildRole(argc, argv, code)) return code;
  int from = 1, to = 60;
  std::vector<std::string> ids;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--from" || a == "--to") && i + 1 < argc) (a == "--from" ? from : to) = std::atoi(argv[++i]);
    else if (a.starts_with("-")) return std::fprintf(stderr, "用法: layout_sweep [--from N] [--to M] [ID ...]\n"), 2;
    else ids.push_back(a);
  }
  // A private data folder with the built-in templates, removed at the end.
  RemoveOnExit home;
  if (makeTempDir("kestrin-sweep-", home.path)) return 1;
  ::setenv("APPDATA", home.path.c_str(), 1);
  cleanupOfficeOnSignals();
  ensureEmbeddedData();
  Init();
  if (ids.empty()) ids = {"01.报告请示", "03.公告通知", "04.会议纪要"};

  int failed = 0, cases = 0, layouts = 0;
  double seconds = 0;
  for (const std::string& id : ids) {
    std::vector<std::string> fields;
    if (Error err = GetTemplateFields(id, fields)) {
      std::fprintf(stderr, "%s\n", err.message().c_str());
      CleanupOfficeProcesses();
      return 1;
    }
    for (int n = from; n <= to; ++n) {
      Outcome o = runCase(id, fields, n, layouts, seconds);
      ++cases;
      if (!o.ok) ++failed;
      std::printf("%s %s 正文 %2d 行  %s\n", o.ok ? "✓" : "✗", id.c_str(), n, o.line.c_str());
      std::fflush(stdout);
    }
  }
  std::printf("%d 例，%d 例未通过；排版 %d 次，平均每例 %.2f 秒\n", cases, failed, layouts,
              cases ? seconds / cases : 0.0);
  CleanupOfficeProcesses();
  return failed ? 1 : 0;
}
