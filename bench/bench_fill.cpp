// A fill runs for every preview and export; one fill of a built-in template should stay
// well under a millisecond, so that the preview's cost is the office engine alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "backend/base/datadir.h"
#include "backend/base/embed_data.h"
#include "backend/base/fsutil.h"
#include "backend/base/zipio.h"
#include "backend/llm/llm_config.h"
#include "backend/templates/field_defaults.h"
#include "backend/templates/fill.h"
#include "backend/templates/template_fields.h"
#include "backend/templates/templates.h"

namespace {

const kestrin::FieldValues& typicalValues() {
  static const kestrin::FieldValues v = {
      {"机构名称", "某某市财政局"},
      {"文号", "机构简称〔2025〕××号"},
      {"标题", "关于2025年度部门预算编制工作的请示"},
      {"主送机关", "市人民政府"},
      {"正文",
       "根据《预算法》和市委、市政府的工作部署，现将2025年度部门预算编制工作有关事项请示如下。\n"
       "一、总体要求。坚持量入为出、收支平衡，突出保障重点，严控一般性支出。\n"
       "二、时间安排。各部门于3月31日前报送预算草案，财政部门于4月30日前完成审核。\n"
       "三、工作要求。各部门要高度重视，按时保质完成预算编制工作。\n妥否，请批示。"},
      {"附件", "1. 2025年度部门预算编制说明\n2. 部门预算报表\n3. 项目支出明细"},
      {"落款单位", ""},
      {"成文日期", "2025年3月1日"},
      {"联系人", "张三"},
      {"联系电话", "010-12345678"},
      {"空行", "2"},
      {"抄送", "市人大常委会办公厅，市政协办公厅"},
      {"发文单位", ""},
      {"印发日期", ""},
      {"会议时间", "2025年3月1日上午9:00"},
      {"会议地点", "市政府第一会议室"},
      {"会议主持", "李四"},
      {"请假人员", "王五"},
      {"会议纪要", "会议听取了预算编制情况汇报。\n会议原则同意预算编制方案。"},
      {"与会人员签阅", ""},
      {"呈报", "市委、市政府"},
  };
  return v;
}

// DataHome points APPDATA at a private folder holding the built-in files and loads them.
struct DataHome {
  std::string dir;
  DataHome() {
    if (kestrin::makeTempDir("kestrin-bench-", dir)) std::abort();
    ::setenv("APPDATA", dir.c_str(), 1);
    kestrin::ensureEmbeddedData();
    kestrin::loadFillTemplates();
    kestrin::loadLLMConfig();
  }
  ~DataHome() { kestrin::removeAll(dir); }
};

DataHome& home() {
  static DataHome h;
  return h;
}

void BM_Fill(benchmark::State& state, const std::string& id) {
  home();
  std::string path, bytes;
  if (kestrin::resolveFillTemplateFile(id, path) || kestrin::readFile(path, bytes)) {
    state.SkipWithError("template missing");
    return;
  }
  kestrin::ZipArchive tmpl;
  if (kestrin::openZipBytes(bytes, tmpl)) {
    state.SkipWithError("template unreadable");
    return;
  }
  std::string out;
  for (auto _ : state) {
    kestrin::FieldValues v = typicalValues();
    kestrin::applyFieldDefaults(id, v);
    if (kestrin::fillTemplateArchive(tmpl, v, /*preview=*/false, out)) {
      state.SkipWithError("fill failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(std::to_string(out.size()) + " bytes out");
}

void BM_GetTemplateFields(benchmark::State& state) {
  home();
  std::vector<std::string> fields;
  for (auto _ : state) {
    if (kestrin::GetTemplateFields("01.报告请示", fields)) {
      state.SkipWithError("fields failed");
      return;
    }
    benchmark::DoNotOptimize(fields.data());
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Fill, report, std::string("01.报告请示"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Fill, letter, std::string("02.函件"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Fill, notice, std::string("03.公告通知"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Fill, minutes, std::string("04.会议纪要"))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetTemplateFields)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
