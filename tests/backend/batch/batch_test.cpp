// Batches to .docx through the real fill: names, existing files, failures that stay with their
// row, shards, cancelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>

#include "backend/base/fsutil.h"
#include "backend/batch/batch.h"
#include "backend/service.h"
#include "backend/templates/template_fields.h"
#include "tests/support/batch_fixtures.h"
#include "tests/support/fill_fixtures.h"
#include "tests/support/xmlcheck.h"

namespace kestrin {
namespace {

constexpr const char* kLetter = "02.函件";

BatchTable letterTable(const std::string& csv = test::letterRowsCSV()) {
  std::vector<std::string> fields;
  EXPECT_FALSE(GetTemplateFields(kLetter, fields));
  BatchTable t;
  Error err = tableFromCSV(csv, fields, t);
  EXPECT_FALSE(err) << err.message();
  return t;
}

BatchOptions letterOptions(const std::string& outDir) {
  BatchOptions o;
  o.templateID = kLetter;
  o.outDir = outDir;
  o.jobs = 2;
  return o;
}

TEST(RunBatch, EveryRowFilledAsASingleExportWithSafeUniqueNames) {
  test::BuiltinData data;
  const std::string out = data.home / "out/letters";  // made by the batch
  BatchResult r;
  Error err = RunBatch(letterTable(), letterOptions(out), {}, r);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(r.total, 4);
  EXPECT_EQ(r.written, 4);
  EXPECT_TRUE(r.failures.empty());
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(batchSummary(r), "已生成 4 份，失败 0 份");
  EXPECT_EQ(test::fileNames(out),
            (std::vector<std::string>{"4.docx", "关于商请协助检查的函.docx",
                                      "关于商请协助检查的函（2）.docx", "关于报送统计_数据的函.docx"}));
  EXPECT_TRUE(data.tempEntries().empty()) << "no temporary folder stays behind";

  // Each document is exactly what the single export makes of the same values.
  struct Want {
    const char* file;
    FieldValues values;
  };
  const Want wants[] = {
      {"关于商请协助检查的函.docx",
       {{"标题", "关于商请协助检查的函"}, {"主送机关", "某市交通运输局"},
        {"正文", "现商请贵局派员参加检查组。\n请于月底前报送名单。"}, {"成文日期", "2026年3月1日"}}},
      {"关于商请协助检查的函（2）.docx",
       {{"标题", "关于商请协助检查的函"}, {"主送机关", "某市住建局"},
        {"正文", "现商请贵局派员参加。"}, {"成文日期", "2026年3月3日"}}},
      {"4.docx", {{"主送机关", "某市财政局"}, {"正文", "无标题的函。"}, {"成文日期", "2026年3月4日"}}},
  };
  for (const Want& w : wants) {
    FieldValues values = test::valuesFor(kLetter, w.values);
    const std::string single = data.home / "single.docx";
    ASSERT_FALSE(FillAndExport(kLetter, values, single));
    const std::string got = test::documentXml(out + "/" + w.file);
    EXPECT_FALSE(got.empty()) << w.file;
    EXPECT_EQ(got, test::documentXml(single)) << w.file;
    EXPECT_EQ(test::docxXmlProblems(out + "/" + w.file), "") << w.file;
  }
  auto paras = test::paragraphTexts(test::documentXml(out + "/关于报送统计_数据的函.docx"));
  EXPECT_NE(std::find(paras.begin(), paras.end(), "关于报送统计/数据的函"), paras.end())
      << "the title inside the document keeps its slash";
}

TEST(RunBatch, ExistingFilesStayUnlessOverwriteIsAsked) {
  test::BuiltinData data;
  const std::string out = data.home / "out";
  ASSERT_FALSE(makeDirs(out));
  test::writeText(out + "/关于商请协助检查的函.docx", "the user's own file");
  BatchResult r;
  ASSERT_FALSE(RunBatch(letterTable(), letterOptions(out), {}, r));
  EXPECT_EQ(r.written, 3);
  EXPECT_EQ(r.skipped, 1);
  EXPECT_EQ(batchSummary(r), "已生成 3 份，失败 0 份，跳过 1 份（文件已存在）");
  EXPECT_EQ(test::readText(out + "/关于商请协助检查的函.docx"), "the user's own file");
  EXPECT_EQ(test::fileNames(out).size(), 4u) << "the row with the taken name gets no other name";

  // A second run leaves everything as it is; with overwrite every file is made anew.
  ASSERT_FALSE(RunBatch(letterTable(), letterOptions(out), {}, r));
  EXPECT_EQ(r.written, 0);
  EXPECT_EQ(r.skipped, 4);
  BatchOptions o = letterOptions(out);
  o.overwrite = true;
  ASSERT_FALSE(RunBatch(letterTable(), o, {}, r));
  EXPECT_EQ(r.written, 4);
  EXPECT_NE(test::documentXml(out + "/关于商请协助检查的函.docx"), "");
  EXPECT_EQ(test::fileNames(out).size(), 4u) << "nothing half-written or temporary is left";
}

TEST(RunBatch, AFailedRowKeepsItsNumberAndReasonAndTheOthersGoOn) {
  test::BuiltinData data;
  const std::string out = data.home / "out";
  // A folder where row 2's document should go: that row cannot be written.
  std::filesystem::create_directories(out + "/关于报送统计_数据的函.docx");
  BatchResult r;
  ASSERT_FALSE(RunBatch(letterTable(), letterOptions(out), {}, r));
  EXPECT_EQ(r.written, 3);
  ASSERT_EQ(r.failures.size(), 1u);
  EXPECT_EQ(r.failures[0].row, 2);
  EXPECT_EQ(r.failures[0].reason.rfind("写出文件失败: 已有同名文件夹 ", 0), 0u) << r.failures[0].reason;
  EXPECT_EQ(batchSummary(r), "已生成 3 份，失败 1 份");
  for (const char* f : {"4.docx", "关于商请协助检查的函.docx", "关于商请协助检查的函（2）.docx"})
    EXPECT_NE(test::documentXml(out + "/" + f), "") << f;
}

TEST(RunBatch, ThreeShardsCoverEveryRowOnceWithTheSameNames) {
  test::BuiltinData data;
  // Ten rows with the same title: the names depend on every row before them, also on rows
  // that another shard makes.
  std::string csv = "标题,正文\n";
  for (int i = 1; i <= 10; ++i) csv += "同名的函,第" + std::to_string(i) + "份\n";
  const BatchTable table = letterTable(csv);

  const std::string whole = data.home / "whole", sharded = data.home / "sharded";
  BatchResult r;
  ASSERT_FALSE(RunBatch(table, letterOptions(whole), {}, r));
  ASSERT_EQ(r.written, 10);

  std::multiset<int> rows;
  int written = 0;
  for (int k = 0; k < 3; ++k) {
    BatchOptions o = letterOptions(sharded);
    ASSERT_TRUE(parseShard(std::to_string(k) + "/3", o));
    std::vector<BatchItem> plan;
    ASSERT_FALSE(planBatch(table, o, plan));
    for (const BatchItem& item : plan) {
      EXPECT_EQ(item.row % 3, k);
      rows.insert(item.row);
    }
    ASSERT_FALSE(RunBatch(table, o, {}, r));
    EXPECT_EQ(r.total, int(plan.size()));
    EXPECT_EQ(r.skipped, 0) << "no shard makes another shard's file";
    written += r.written;
  }
  EXPECT_EQ(rows, (std::multiset<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(written, 10);
  ASSERT_EQ(test::fileNames(sharded), test::fileNames(whole));
  for (const std::string& f : test::fileNames(whole))
    EXPECT_EQ(test::documentXml(sharded + "/" + f), test::documentXml(whole + "/" + f)) << f;
}

TEST(RunBatch, CancelStopsAfterTheRowInProgress) {
  test::BuiltinData data;
  const std::string out = data.home / "out";
  std::atomic<bool> cancel{false};
  std::vector<int> seen;
  BatchHooks hooks;
  hooks.cancel = &cancel;
  hooks.progress = [&](const BatchProgress& p) {
    seen.push_back(p.done);
    cancel = true;
  };
  BatchOptions o = letterOptions(out);
  o.jobs = 1;
  BatchResult r;
  ASSERT_FALSE(RunBatch(letterTable(), o, hooks, r));
  EXPECT_EQ(seen, std::vector<int>{1});
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.written, 1);
  EXPECT_EQ(batchSummary(r), "已生成 1 份，失败 0 份（已取消，3 份未处理）");
  EXPECT_EQ(test::fileNames(out), std::vector<std::string>{"关于商请协助检查的函.docx"});
}

TEST(RunBatch, WhatStopsABatchBeforeItStarts) {
  test::BuiltinData data;
  const std::string out = data.home / "out";
  struct Case {
    const char* name;
    BatchOptions options;
    const char* want;
  };
  BatchOptions unknown = letterOptions(out), pattern = letterOptions(out),
               blocked = letterOptions(data.home / "file/sub");
  unknown.templateID = "09.无";
  pattern.namePattern = "{{单位}}";
  test::writeText(data.home / "file", "a file where a folder should be");
  const Case cases[] = {
      {"unknown template", unknown, "未找到模板: 09.无"},
      {"pattern", pattern, "文件名模式中的 {{单位}} 不是模板的字段"},
      {"output folder", blocked, "创建文件夹 "},
  };
  for (const Case& c : cases) {
    BatchResult r;
    Error err = RunBatch(letterTable(), c.options, {}, r);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.message().rfind(c.want, 0), 0u) << c.name << ": " << err.message();
  }
  EXPECT_FALSE(std::filesystem::exists(out)) << "nothing is made before the batch can start";
}

TEST(BatchProgressText, RateAndTimeLeft) {
  EXPECT_EQ(batchProgressText(0, 50, 0), "0 / 50 份");
  EXPECT_EQ(batchProgressText(10, 50, 4), "10 / 50 份 · 2.5 份/秒 · 剩余约 0:16");
  EXPECT_EQ(batchProgressText(50, 50, 20), "50 / 50 份 · 2.5 份/秒 · 剩余约 0:00");
  EXPECT_EQ(batchProgressText(1, 10000, 2), "1 / 10000 份 · 0.5 份/秒 · 剩余约 5:33:18");
}

TEST(BatchArguments, ShardAndFormat) {
  struct Case {
    const char* text;
    bool ok;
    int k, n;
  };
  const Case cases[] = {{"0/3", true, 0, 3}, {"2/3", true, 2, 3}, {"0/1", true, 0, 1},
                        {"3/3", false, 0, 0}, {"1/0", false, 0, 0}, {"-1/3", false, 0, 0},
                        {"1/", false, 0, 0},  {"/3", false, 0, 0},  {"a/b", false, 0, 0},
                        {"1/3/5", false, 0, 0}};
  for (const Case& c : cases) {
    BatchOptions o;
    EXPECT_EQ(parseShard(c.text, o), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::make_pair(o.shardIndex, o.shardCount), std::make_pair(c.k, c.n)) << c.text;
    }
  }
  BatchFormat f;
  for (auto [text, want] : {std::pair{"both", BatchFormat::Both}, std::pair{"ofd", BatchFormat::OFD},
                            std::pair{"all", BatchFormat::All}}) {
    EXPECT_TRUE(parseBatchFormat(text, f)) << text;
    EXPECT_EQ(f, want) << text;
  }
  EXPECT_FALSE(parseBatchFormat("PDF", f));
}

}  // namespace
}  // namespace kestrin
