// The export actions: proposed names, the Save dialog's parameters, the busy phase and the
// outcome shown in the preview status line.
#include <gtest/gtest.h>

#include "app/state/model.h"
#include "backend/base/fsutil.h"
#include "backend/base/zipio.h"
#include "tests/app/app_env.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::waitUntil;

TEST(ExportDefaultName, Cases) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += i < 80 ? "文" : "尾";
  struct Case {
    std::string title;
    const char* id;
    const char* ext;
    std::string want;
  };
  const Case cases[] = {
      {"关于2025年度预算的请示/报告", "01.报告请示", "docx", "关于2025年度预算的请示报告.docx"},
      {"", "02.函件", "pdf", "02.函件.pdf"},
      {"   \u3000", "02.函件", "pdf", "02.函件.pdf"},
      {hundred, "01.报告请示", "docx", std::string(hundred, 0, 80 * 3) + ".docx"},
      {"///", "03.公告通知", "docx", "03.公告通知.docx"},
      {" a\\b:c*d?e\"f<g>h|i\r\nj ", "x", "pdf", "abcdefghij.pdf"},
      {"甲\t乙", "x", "docx", "甲 乙.docx"},
      {"\t题\t", "x", "docx", "题.docx"},
  };
  for (const auto& c : cases) {
    FieldValues v;
    if (!c.title.empty()) v["标题"] = c.title;
    EXPECT_EQ(exportDefaultName(v, c.id, c.ext), c.want) << c.title;
  }
}

// SaveAnswer records what the Save dialog was asked and answers with a fixed path.
struct SaveAnswer {
  int shown = 0;
  std::string title, ext, name;
  std::vector<FileFilter> filters;
  std::string path;
  Error err;
  void install(AppState& st) {
    st.dialogs.save = [this](const std::string& t, const std::string& e, const std::string& n,
                             const std::vector<FileFilter>& f, std::string& out) {
      ++shown;
      title = t, ext = e, name = n, filters = f;
      out = path;
      return err;
    };
  }
};

std::unique_ptr<AppState> exportState() {
  auto st = NewAppState();
  st->selected = "02.函件";
  st->fields = {"标题", "正文"};
  st->editors["标题"].setText("关于开展检查的函");
  st->editors["正文"].setText("正文内容");
  st->timing.busyMinimum = 0ms;
  return st;
}

TEST(Generate, AsksForThePathAndExportsTheValuesOfTheClick) {
  test::TempDir dir;
  auto st = exportState();
  SaveAnswer save;
  save.path = dir / "out.docx";
  save.install(*st);
  std::string gotID, gotPath;
  FieldValues got;
  st->services.fillAndExport = [&](const std::string& id, FieldValues& v, const std::string& p,
                                   bool) {
    gotID = id, got = v, gotPath = p;
    return Error();
  };
  st->generate();
  EXPECT_TRUE(st->busy);
  EXPECT_EQ(st->busyText, "正在导出 Word…");
  st->editors["标题"].text = "导出开始后的修改";
  ASSERT_TRUE(waitUntil([&] { return !st->busy; }));

  EXPECT_EQ(save.title, "保存套打结果");
  EXPECT_EQ(save.ext, "docx");
  EXPECT_EQ(save.name, "关于开展检查的函.docx");
  ASSERT_EQ(save.filters.size(), 2u);
  EXPECT_EQ(save.filters[0].description, "Word 文档");
  EXPECT_EQ(save.filters[0].pattern, "*.docx");
  EXPECT_EQ(save.filters[1].description, "所有文件");
  EXPECT_EQ(save.filters[1].pattern, "*.*");
  EXPECT_EQ(gotID, "02.函件");
  EXPECT_EQ(gotPath, dir / "out.docx");
  EXPECT_EQ(got, (FieldValues{{"标题", "关于开展检查的函"}, {"正文", "正文内容"}}));
  EXPECT_EQ(st->previewStatus, "已导出：out.docx");
  EXPECT_EQ(st->previewKind, kStatusOK);
}

TEST(Generate, AFailedExportSaysSo) {
  auto st = exportState();
  SaveAnswer save;
  save.path = "/nowhere/out.docx";
  save.install(*st);
  st->services.fillAndExport = [](const std::string&, FieldValues&, const std::string&, bool) {
    return Error::New("填充失败: 无法打开模板");
  };
  st->generate();
  ASSERT_TRUE(waitUntil([&] { return !st->busy; }));
  EXPECT_EQ(st->previewStatus, "导出失败: 填充失败: 无法打开模板");
  EXPECT_EQ(st->previewKind, kStatusErr);
}

TEST(Generate, NothingHappensWhenBusyWithoutTemplateOrCancelled) {
  auto st = exportState();
  SaveAnswer save;
  save.install(*st);
  int exports = 0;
  st->services.fillAndExport = [&](const std::string&, FieldValues&, const std::string&, bool) {
    ++exports;
    return Error();
  };
  st->services.exportPDF = [&](const std::string&, FieldValues&, std::string&, bool) {
    ++exports;
    return Error();
  };

  save.path = "";  // cancelled
  st->generate();
  st->exportPDF();
  EXPECT_EQ(save.shown, 2);
  EXPECT_FALSE(st->busy) << "a cancelled dialog leaves no overlay";

  save.path = "/tmp/x.docx";
  save.err = Error::New("对话框失败");
  st->generate();
  EXPECT_FALSE(st->busy);
  EXPECT_TRUE(st->previewStatus.empty()) << "the exports ignore a failing dialog";

  save.err = Error();
  st->setBusy(true, "正在智能抽取…");
  st->generate();
  st->exportPDF();
  st->setBusy(false);
  st->selected.clear();
  st->generate();
  st->exportPDF();
  EXPECT_EQ(save.shown, 3);
  test::processEventsFor(100ms);
  EXPECT_EQ(exports, 0);
}

TEST(Generate, AVeryFastExportShowsTheOverlayForASecond) {
  auto st = exportState();
  st->timing.busyMinimum = 1000ms;
  SaveAnswer save;
  save.path = "/tmp/fast.docx";
  save.install(*st);
  st->services.fillAndExport = [](const std::string&, FieldValues&, const std::string&, bool) {
    return Error();
  };
  const auto start = Clock::now();
  st->generate();
  ASSERT_TRUE(waitUntil([&] { return st->previewStatus == "已导出：fast.docx"; }));
  EXPECT_TRUE(st->busy);
  ASSERT_TRUE(waitUntil([&] { return !st->busy; }));
  EXPECT_GE(Clock::now() - start, 1s);
}

TEST(Generate, WritesTheFilledDocumentThroughTheFillService) {
  test::DataFolder data;
  test::TempDir dir;
  auto st = NewAppState();
  st->timing.busyMinimum = 0ms;
  st->selectTemplate("02.函件");
  st->editors.at("标题").text = "关于开展安全检查的函";
  SaveAnswer save;
  save.path = dir / "函.docx";
  save.install(*st);
  st->generate();
  ASSERT_TRUE(waitUntil([&] { return !st->busy; }));
  EXPECT_EQ(st->previewStatus, "已导出：函.docx");

  ZipArchive zip;
  ASSERT_FALSE(openZip(dir / "函.docx", zip));
  std::string xml;
  ASSERT_FALSE(readZipEntry(zip, zipEntryIndex(zip, "word/document.xml"), xml));
  EXPECT_NE(xml.find("关于开展安全检查的函"), std::string::npos);
  EXPECT_EQ(xml.find("{{标题}}"), std::string::npos);
}

TEST(ExportPDF, WritesTheBytesOverTheChosenFile) {
  test::TempDir dir;
  test::writeText(dir / "旧.pdf", "old content that is longer than the new one");
  auto st = exportState();
  SaveAnswer save;
  save.path = dir / "旧.pdf";
  save.install(*st);
  st->services.exportPDF = [](const std::string& id, FieldValues& v, std::string& pdf, bool) {
    pdf = "%PDF-1.7 " + id + " " + v["标题"];
    return Error();
  };
  st->exportPDF();
  EXPECT_EQ(st->busyText, "正在导出 PDF…");
  ASSERT_TRUE(waitUntil([&] { return !st->busy; }));
  EXPECT_EQ(save.title, "保存套打结果为 PDF");
  EXPECT_EQ(save.ext, "pdf");
  EXPECT_EQ(save.name, "关于开展检查的函.pdf");
  ASSERT_EQ(save.filters.size(), 2u);
  EXPECT_EQ(save.filters[0].description, "PDF 文档");
  EXPECT_EQ(save.filters[0].pattern, "*.pdf");
  EXPECT_EQ(test::readText(dir / "旧.pdf"), "%PDF-1.7 02.函件 关于开展检查的函");
  EXPECT_EQ(st->previewStatus, "已导出：旧.pdf");
}

TEST(ExportPDF, FailuresOfTheEngineAndOfTheWriteAreShown) {
  test::TempDir dir;
  auto st = exportState();
  SaveAnswer save;
  save.install(*st);
  Error engine;
  st->services.exportPDF = [&](const std::string&, FieldValues&, std::string& pdf, bool) {
    pdf = "%PDF";
    return engine;
  };

  engine = Error::New("导出 PDF 失败: 转换超时");
  save.path = dir / "a.pdf";
  st->exportPDF();
  ASSERT_TRUE(waitUntil([&] { return !st->busy; }));
  EXPECT_EQ(st->previewStatus, "导出失败: 导出 PDF 失败: 转换超时");
  EXPECT_EQ(st->previewKind, kStatusErr);
  EXPECT_FALSE(pathExists(dir / "a.pdf"));

  engine = Error();
  save.path = dir / "missing-folder/a.pdf";
  st->exportPDF();
  ASSERT_TRUE(waitUntil([&] { return !st->busy; }));
  EXPECT_EQ(st->previewStatus.rfind("导出失败: 写出文件失败: ", 0), 0u) << st->previewStatus;
  EXPECT_EQ(st->previewKind, kStatusErr);
}

}  // namespace
}  // namespace kestrin
