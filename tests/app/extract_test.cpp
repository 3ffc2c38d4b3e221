// The extraction actions: the checks before an extraction, its status messages, and what its
// result does to the template, the editors and the preview.
#include <gtest/gtest.h>

#include <atomic>

#include "app/state/model.h"
#include "backend/llm/llm_settings.h"
#include "backend/rules/offline_extract.h"
#include "tests/app/app_env.h"
#include "tests/support/llm_server.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using test::processEventsFor;
using test::waitUntil;

// ActiveSettings makes these model settings the active ones for the test's duration.
struct ActiveSettings {
  explicit ActiveSettings(LLMSettings s) { setActiveLLMSettings(s); }
  // The destructor sets empty settings again, so the next test starts with no model configured.
  // NewAppState reads the active settings when it runs, so a state built while this object lives
  // takes these values.
  ~ActiveSettings() { setActiveLLMSettings({}); }
};

// FakeExtract records how smart extraction was called and answers with a fixed result.
struct FakeExtract {
  // Atomic so the test can read the count while the extraction may still be running elsewhere; the
  // string fields are read only after the busy phase has ended.
  std::atomic<int> calls{0};
  std::string path, bytes, templateID, model, baseURL, apiKey;
  bool detect = false;
  SmartExtractResult result;
  Error err;
  // Replaces the state's smart-extraction service, so it has to run again on every new AppState,
  // as the offline test does after rebuilding st. The lambda captures this, so the fake has to
  // stay alive while the state can still call it.
  void install(AppState& st) {
    st.services.smartExtract = [this](const std::string& p, std::string_view b,
                                      const std::string& id, bool d, const LLMRequest& req,
                                      SmartExtractResult& out) {
      path = p, bytes = b, templateID = id, detect = d;
      model = req.Model, baseURL = req.BaseURL, apiKey = req.APIKey;
      // The canned result is written even when err is set. This lets the failure test show that a
      // failed call's fields and detected template never reach the editors.
      out = result;
      calls++;
      return err;
    };
  }
};

struct ExtractFixture : ::testing::Test {
  test::DataFolder data;
  test::TempDir dir;
  // Members start in declaration order, so these settings are active before st is built. The new
  // state therefore starts on the model path rather than the offline reader.
  ActiveSettings settings{{"deepseek-chat", "http://127.0.0.1:1/v1", "sk-local"}};
  std::unique_ptr<AppState> st = NewAppState();
  FakeExtract fake;

  void SetUp() override {
    // With no minimum, setBusy(false) ends the overlay at once, so waiting for !busy does not sit
    // out the default one-second hold.
    st->timing.busyMinimum = 0ms;
    // The office check answers "unavailable" at once, so .doc and .pdf sources meet a machine
    // without an office suite.
    st->services.isWordAvailable = [] { return false; };
    // Installed after NewAppState has built its own services, so this one replaces theirs.
    fake.install(*st);
  }
  // source writes a source document and makes it the chosen one.
  void source(const std::string& name, const std::string& content = "关于开展检查的通知") {
    test::writeText(dir / name, content);
    st->sourcePath = dir / name;
    st->sourceFileName = name;
  }
  // The ASSERT inside this void helper only returns from the helper, so a caller that times out
  // still runs its later expectations.
  void extractAndWait() {
    st->extractFromSource();
    ASSERT_TRUE(waitUntil([&] { return !st->busy; }));
  }
};

// Even with no model configured, the missing source is reported first, and the settings dialog
// stays closed.
TEST_F(ExtractFixture, TheSourceCheckComesFirst) {
  setActiveLLMSettings({});
  st->extractFromSource();
  EXPECT_EQ(st->extractStatus, "请先选择内容源文档");
  EXPECT_EQ(st->extractKind, kStatusErr);
  EXPECT_FALSE(st->showAI);
}

// A key of only spaces counts as missing. The settings dialog opens, and the service is never
// reached.
TEST_F(ExtractFixture, WithoutAnAPIKeyTheSettingsDialogOpens) {
  setActiveLLMSettings({"m", "http://x/v1", "  "});
  source("a.txt");
  st->extractFromSource();
  EXPECT_EQ(st->extractStatus, "请先在「AI 设置」中配置 API Key");
  EXPECT_EQ(st->extractKind, kStatusErr);
  EXPECT_TRUE(st->showAI);
  EXPECT_EQ(fake.calls, 0);
}

TEST_F(ExtractFixture, WithoutAModelTheOfflineReaderFillsTheEditors) {
  setActiveLLMSettings({});
  // offlineExtract is decided when NewAppState runs, so the state is rebuilt after the settings
  // are cleared. The busy minimum and the fake are set again on the new state.
  st = NewAppState();
  st->timing.busyMinimum = 0ms;
  fake.install(*st);
  EXPECT_TRUE(st->offlineExtract) << "no model configured: the offline reader is chosen";
  source("来函.txt",
         "江州市人民政府办公室\n江政办函〔2026〕12号\n关于商请协助开展联合巡查的函\n"
         "临川县人民政府：\n　　商请贵县指派人员参加联合巡查组。\n　　特此函告。\n"
         "江州市人民政府办公室\n2026年3月16日\n（联系人：周敏，联系电话：0571-85012345）\n");
  extractAndWait();
  EXPECT_EQ(fake.calls, 0) << "the model is never asked";
  EXPECT_FALSE(st->showAI) << "the offline reader needs no settings";
  // With no template selected, the offline reader picks the letter template from the text itself.
  EXPECT_EQ(st->selected, "02.函件");
  EXPECT_EQ(st->editors.at("标题").text, "关于商请协助开展联合巡查的函");
  EXPECT_EQ(st->editors.at("正文").text, "商请贵县指派人员参加联合巡查组。\n特此函告。");
  EXPECT_EQ(st->editors.at("联系电话").text, "0571-85012345");
  // The 10 is the letter template's field count, as listed in the field-model test; one of those
  // fields is not read from this text.
  EXPECT_EQ(st->extractStatus, "已用本机规则抽取 9/10 个字段");
  EXPECT_EQ(st->extractKind, kStatusOK);

  // Nothing read is said as it is; the editors stay as they were.
  st->services.offlineExtract = [](const std::string&, std::string_view, const std::string&,
                                   bool, SmartExtractResult&) {
    return Error::New(nothingReadMessage);
  };
  extractAndWait();
  EXPECT_EQ(st->extractStatus, "本机规则未从文档中读出任何字段");
  EXPECT_EQ(st->extractKind, kStatusErr);
  EXPECT_EQ(st->editors.at("标题").text, "关于商请协助开展联合巡查的函");

  // A model configured later makes the model the choice.
  setActiveLLMSettings({"m", "http://localhost:8080/v1", ""});
  // With an empty key, a localhost base URL makes the model the choice, and a remote https one
  // switches back to the offline reader. followModelSettings has to be called for the state to
  // take the change.
  st->followModelSettings();
  EXPECT_FALSE(st->offlineExtract);
  setActiveLLMSettings({"m", "https://api.example.com/v1", ""});
  st->followModelSettings();
  EXPECT_TRUE(st->offlineExtract);
}

TEST_F(ExtractFixture, DocAndPdfSourcesWaitForTheOfficeCheck) {
  // The extension check ignores case, as .PDF here and .Doc below show.
  source("report.PDF");
  // The first press only starts the office check and marks the line busy; it does not go on to
  // extract when the answer comes.
  st->extractFromSource();
  EXPECT_EQ(st->extractStatus, "正在检测 LibreOffice…");
  EXPECT_EQ(st->extractKind, kStatusBusy);
  ASSERT_TRUE(waitUntil([&] { return st->wordChecked; }));
  EXPECT_FALSE(st->wordAvailable);
  EXPECT_TRUE(st->showWordHint) << "the check an extraction asked for shows the hint";
  EXPECT_EQ(st->extractStatus, "正在检测 LibreOffice…") << "the answer leaves the line alone";
  EXPECT_FALSE(st->busy);
  EXPECT_EQ(fake.calls, 0) << "the extraction does not start by itself";

  st->showWordHint = false;
  // Now that the check has answered "unavailable", a press fails at once and shows the hint again.
  st->extractFromSource();
  EXPECT_EQ(st->extractStatus, "所选 .doc/.pdf 需要本机安装 LibreOffice 才能解析");
  EXPECT_EQ(st->extractKind, kStatusErr);
  EXPECT_TRUE(st->showWordHint);
  EXPECT_EQ(fake.calls, 0);

  source("old.Doc");
  // Once an office suite is marked available, a .doc source goes straight to the service.
  st->wordAvailable = true;
  fake.result.DetectedTemplateID = "";
  extractAndWait();
  EXPECT_EQ(fake.calls, 1);
}

TEST_F(ExtractFixture, DocxNeedsNoOfficeCheckAndDetectionChoosesTheTemplate) {
  // .docx is read directly: no office check is started (wordChecked stays false), and the raw file
  // bytes go to the service.
  source("report.docx", "DOCX-BYTES");
  fake.result.DetectedTemplateID = "02.函件";
  fake.result.Fields = {{"标题", "关于开展检查的函"}, {"不存在的字段", "x"}};
  fake.result.TotalFields = 2;
  extractAndWait();
  EXPECT_FALSE(st->wordChecked);
  ASSERT_EQ(fake.calls, 1);
  EXPECT_EQ(fake.path, dir / "report.docx");
  EXPECT_EQ(fake.bytes, "DOCX-BYTES");
  // autoDetect is on by default and no template is selected, so the service gets an empty id and
  // is asked to detect.
  EXPECT_EQ(fake.templateID, "");
  EXPECT_TRUE(fake.detect);
  EXPECT_EQ(fake.model, "deepseek-chat");
  EXPECT_EQ(fake.baseURL, "http://127.0.0.1:1/v1");
  EXPECT_EQ(fake.apiKey, "sk-local");

  EXPECT_EQ(st->selected, "02.函件");
  ASSERT_FALSE(st->fields.empty());
  EXPECT_EQ(st->editors.at("标题").text, "关于开展检查的函");
  // A field the template lacks is kept in values but gets no editor.
  EXPECT_EQ(st->values.at("不存在的字段"), "x");
  EXPECT_EQ(st->editors.count("不存在的字段"), 0u);
  // TotalFields is 2 and nothing is unmatched, so the short form without a fraction is used.
  EXPECT_EQ(st->extractStatus, "抽取完成：report.docx（已匹配 2 个字段）");
  EXPECT_EQ(st->extractKind, kStatusOK);
  // The preview is held back because the office suite has not been checked yet.
  EXPECT_TRUE(st->pendingPreview) << "the preview waits for the office check";
}

TEST_F(ExtractFixture, WithoutDetectionTheSelectedTemplateIsUsed) {
  source("a.txt");
  // With detection off and no template, the press stops with an error before any service call.
  st->autoDetect = false;
  st->extractFromSource();
  EXPECT_EQ(st->extractStatus, "请先选择模板，或勾选自动识别公文类型");
  EXPECT_EQ(st->extractKind, kStatusErr);
  EXPECT_EQ(fake.calls, 0);

  // A selected template's id is sent, and detection is not requested.
  st->selectTemplate("01.报告请示");
  fake.result.DetectedTemplateID = "01.报告请示";
  extractAndWait();
  EXPECT_EQ(fake.templateID, "01.报告请示");
  EXPECT_FALSE(fake.detect);
}

// Only fields present in the result overwrite editors; any other typed text stays.
TEST_F(ExtractFixture, ResultValuesReplaceTypedTextAndTheRestStays) {
  source("a.txt");
  st->selectTemplate("02.函件");
  st->editors.at("标题").text = "用户输入的标题";
  st->editors.at("正文").text = "用户输入的正文";
  fake.result.DetectedTemplateID = "02.函件";
  fake.result.Fields = {{"标题", "抽取的标题"}};
  extractAndWait();
  EXPECT_EQ(st->editors.at("标题").text, "抽取的标题");
  EXPECT_EQ(st->editors.at("正文").text, "用户输入的正文");
}

TEST_F(ExtractFixture, MatchedCounts) {
  struct Case {
    int total;
    int unmatched;
    const char* want;
  };
  // Matched = total − unmatched: 12 − 2 = 10 gives the 10/12 form, no unmatched gives the short
  // form, and 1 − 3 is clamped to 0, giving 0/1.
  const Case cases[] = {
      {12, 2, "抽取完成：a.txt（已匹配 10/12 个字段，2 个未识别）"},
      {12, 0, "抽取完成：a.txt（已匹配 12 个字段）"},
      {1, 3, "抽取完成：a.txt（已匹配 0/1 个字段，3 个未识别）"},
  };
  source("a.txt");
  for (const auto& c : cases) {
    fake.result.TotalFields = c.total;
    // assign replaces the list left by the previous case, so each case stands alone on the same
    // state.
    fake.result.Unmatched.assign(c.unmatched, "字段");
    extractAndWait();
    EXPECT_EQ(st->extractStatus, c.want) << c.total << "/" << c.unmatched;
  }
}

TEST_F(ExtractFixture, FailuresEndTheBusyPhaseAndKeepTheEditors) {
  st->selectTemplate("02.函件");
  st->editors.at("标题").text = "原标题";

  // The file does not exist, so reading fails before the service is called, and the status carries
  // the read-failure prefix.
  st->sourcePath = dir / "gone.txt";
  st->sourceFileName = "gone.txt";
  extractAndWait();
  EXPECT_EQ(st->extractStatus.rfind("读取失败: ", 0), 0u) << st->extractStatus;
  EXPECT_EQ(st->extractKind, kStatusErr);
  EXPECT_EQ(fake.calls, 0);

  source("a.txt");
  // A failed call keeps the editors and the selected template even though its result names a
  // different template.
  fake.err = Error::New("模型服务返回错误: 401");
  fake.result.DetectedTemplateID = "01.报告请示";
  fake.result.Fields = {{"标题", "不该出现"}};
  extractAndWait();
  EXPECT_EQ(st->extractStatus, "智能抽取失败: 模型服务返回错误: 401");
  EXPECT_EQ(st->extractKind, kStatusErr);

  // The model step's own prefix is not shown twice.
  fake.err = Error::New("智能抽取失败: 调用 LLM 失败（已重试）: 超时");
  extractAndWait();
  EXPECT_EQ(st->extractStatus, "智能抽取失败: 调用 LLM 失败（已重试）: 超时");
  EXPECT_EQ(st->selected, "02.函件");
  EXPECT_EQ(st->editors.at("标题").text, "原标题");
}

TEST_F(ExtractFixture, ASecondPressWhileBusyDoesNothing) {
  source("a.txt");
  // A one-second hold keeps the state busy while the second press and the source picker are tried;
  // both are ignored.
  st->timing.busyMinimum = 1000ms;
  st->extractFromSource();
  EXPECT_TRUE(st->busy);
  EXPECT_EQ(st->busyText, "正在智能抽取…");
  EXPECT_EQ(st->extractStatus, "正在抽取…");
  EXPECT_EQ(st->extractKind, kStatusBusy);
  st->extractFromSource();
  st->pickSourceFile();
  ASSERT_TRUE(waitUntil([&] { return !st->busy; }));
  // Gives any wrongly queued second run time to reach the service before the calls are counted.
  processEventsFor(100ms);
  EXPECT_EQ(fake.calls, 1);
}

TEST_F(ExtractFixture, PickingTheSource) {
  std::string answer;
  Error err;
  std::string title;
  std::vector<FileFilter> filters;
  // Stands in for the open dialog: it records the title and filters and answers with answer and
  // err.
  st->dialogs.open = [&](const std::string& t, const std::vector<FileFilter>& f, std::string& p) {
    title = t, filters = f;
    p = answer;
    return err;
  };
  answer = dir / "来文.docx";
  st->pickSourceFile();
  EXPECT_EQ(title, "选择源文档");
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].description, "文档");
  EXPECT_EQ(filters[0].pattern, "*.txt;*.docx;*.doc;*.pdf");
  EXPECT_EQ(filters[1].description, "所有文件");
  EXPECT_EQ(filters[1].pattern, "*.*");
  EXPECT_EQ(st->sourcePath, dir / "来文.docx");
  EXPECT_EQ(st->sourceFileName, "来文.docx");
  EXPECT_EQ(st->extractStatus, "已选择：来文.docx");
  EXPECT_EQ(st->extractKind, kStatusOK);

  // An empty answer means the dialog was cancelled, and the earlier choice and status stay.
  answer = "";  // cancelled: nothing changes
  st->pickSourceFile();
  EXPECT_EQ(st->sourcePath, dir / "来文.docx");
  EXPECT_EQ(st->extractStatus, "已选择：来文.docx");

  // A dialog error shows its prefixed message but keeps the chosen source.
  err = Error::New("对话框无法打开");
  st->pickSourceFile();
  EXPECT_EQ(st->extractStatus, "打开错误: 对话框无法打开");
  EXPECT_EQ(st->extractKind, kStatusErr);
  EXPECT_EQ(st->sourcePath, dir / "来文.docx");
}

// The whole road through the real back end: the source is read, the model service on
// 127.0.0.1 first names the document type and then answers the fields.
TEST(ExtractWithModelService, DetectsTheTemplateAndFillsTheEditors) {
  test::DataFolder data;
  test::TempDir dir;
  // The server answers in order: the first reply names the document type, which maps to the letter
  // template, and the second gives the field lines.
  test::LLMServer server({{200, test::chatReply("函件")},
                          {200, test::chatReply("标题：关于开展安全生产检查的函\n"
                                                "主送机关：各区应急管理局\n"
                                                "正文：请于本月底前完成自查。")}});
  ActiveSettings settings{{"local-model", server.baseURL(), "sk-local-test"}};
  test::writeText(dir / "来文.txt",
                  "关于开展安全生产检查的函\n各区应急管理局：\n请于本月底前完成自查。\n");
  auto st = NewAppState();
  st->timing.busyMinimum = 0ms;
  st->sourcePath = dir / "来文.txt";
  st->sourceFileName = "来文.txt";
  st->extractFromSource();
  // The real back end gets a longer wait than the default.
  ASSERT_TRUE(waitUntil([&] { return !st->busy; }, 60s));

  EXPECT_EQ(st->extractKind, kStatusOK) << st->extractStatus;
  EXPECT_EQ(st->extractStatus.rfind("抽取完成：来文.txt（已匹配 ", 0), 0u) << st->extractStatus;
  EXPECT_EQ(st->selected, "02.函件");
  EXPECT_EQ(st->editors.at("标题").text, "关于开展安全生产检查的函");
  EXPECT_EQ(st->editors.at("主送机关").text, "各区应急管理局");
  // Request 1 is the field request; it must carry the key as a bearer token and name the
  // configured model.
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].authorization, "Bearer sk-local-test");
  EXPECT_NE(server.requests()[1].body.find("local-model"), std::string::npos);
}

}  // namespace
}  // namespace kestrin
