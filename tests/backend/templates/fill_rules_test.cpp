// The paragraph rules: body and attachment lines, the contact line, blank lines.
#include <gtest/gtest.h>

#include "backend/templates/fill.h"
#include "backend/templates/fill_util.h"

namespace kestrin {
namespace {

const std::string kBodyPPr = R"(<w:pPr><w:ind w:firstLine="640"/><w:rPr><w:sz w:val="32"/></w:rPr></w:pPr>)";
const std::string kBodyRPr = R"(<w:rPr><w:sz w:val="32"/></w:rPr>)";
const std::string kSlot0PPr = R"(<w:pPr><w:ind w:firstLine="600"/></w:pPr>)";
const std::string kSlot1PPr = R"(<w:pPr><w:ind w:firstLine="1600"/></w:pPr>)";
const std::string kRPr = R"(<w:rPr><w:rFonts w:eastAsia="仿宋"/></w:rPr>)";

std::string run(const std::string& text, const std::string& rPr = "") {
  return "<w:r>" + rPr + "<w:t>" + text + "</w:t></w:r>";
}
std::string para(const std::string& content, const std::string& pPr = "") {
  return "<w:p>" + pPr + content + "</w:p>";
}
// gen is a paragraph as the rules generate it.
std::string gen(const std::string& text, const std::string& pPr, const std::string& rPr) {
  return "<w:p>" + pPr + "<w:r>" + rPr + "<w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r></w:p>";
}

const std::string kBefore = para(run("主送机关："));
const std::string kAfter = "<w:sectPr/>";

std::string fill(const std::string& body, FieldValues v, bool preview = false) {
  return fillXML("<w:body>" + body + "</w:body>", v, preview);
}
std::string body(const std::string& inner) { return "<w:body>" + inner + "</w:body>"; }

TEST(BodyRule, OneParagraphPerLine) {
  const std::string bodyPara = para(run("{{正文}}", kBodyRPr), kBodyPPr);
  const std::string in = kBefore + bodyPara + kAfter;
  const std::string three = gen("第一段", kBodyPPr, kBodyRPr) + gen("第二段", kBodyPPr, kBodyRPr) +
                            gen("  第三段", kBodyPPr, kBodyRPr);
  struct Case {
    const char* name;
    FieldValues v;
    bool preview;
    std::string want;
  };
  const Case cases[] = {
      {"three lines with an empty line between", {{"正文", "第一段\n\n第二段\n  第三段"}}, false,
       body(kBefore + three + kAfter)},
      {"Windows line ends and stray carriage returns", {{"正文", "第一段\r\n\r\n第二段\r\r\n  第三段\r"}},
       true, body(kBefore + three + kAfter)},
      {"escaped", {{"正文", "a<b"}}, false, body(kBefore + gen("a&lt;b", kBodyPPr, kBodyRPr) + kAfter)},
      {"lines of spaces are not empty", {{"正文", " \n "}}, false,
       body(kBefore + gen(" ", kBodyPPr, kBodyRPr) + gen(" ", kBodyPPr, kBodyRPr) + kAfter)},
      {"empty body in export", {{"正文", ""}}, false, body(kBefore + kAfter)},
      {"empty body in preview keeps it visible", {{"正文", "  "}}, true, body(in)},
      {"no body entry leaves the placeholder", {}, false, body(in)},
  };
  for (const Case& c : cases) EXPECT_EQ(fill(in, c.v, c.preview), c.want) << c.name;
}

TEST(BodyRule, PlaceholderSplitAfterTheBraces) {
  // The rules look at the paragraph text, so they find "{{正" + "文}}" on their own; the engine
  // joins the placeholder first, so it finds "{{正文}}" in the XML and fills it too.
  const std::string in = para(run("{{正", kBodyRPr) + run("文}}"), kBodyPPr);
  EXPECT_EQ(expandMultiLine(in, "正文", "甲\n乙", ""),
            gen("甲", kBodyPPr, kBodyRPr) + gen("乙", kBodyPPr, kBodyRPr));
  EXPECT_EQ(fill(in, {{"正文", "甲"}}), body(gen("甲", kBodyPPr, kBodyRPr)));
  EXPECT_EQ(fill(para(run("{{空") + run("行}}")), {{"空行", "1"}}), body("<w:p></w:p>"));
}

TEST(BodyRule, ExpandMultiLineDropsLaterTokenParagraphs) {
  const std::string in = para(run("前{{正文}}后")) + para(run("中")) + para(run("{{正文}}"));
  EXPECT_EQ(expandMultiLine(in, "正文", "甲", ""), gen("甲", "", "") + para(run("中")));
  EXPECT_EQ(expandMultiLine("<x/>", "正文", "甲", ""), "<x/>");
}

TEST(AttachmentRule, IndexedSlots) {
  const std::string slot0 = para(run("附件：", kRPr) + run("{{附件::0}}", kRPr), kSlot0PPr);
  const std::string slot1 = para(run("{{附件::1}}", kRPr), kSlot1PPr);
  const std::string in = kBefore + slot0 + slot1 + kAfter;
  struct Case {
    const char* name;
    std::string in;
    FieldValues v;
    bool preview;
    std::string want;
  };
  const Case cases[] = {
      {"three lines", in, {{"附件", "1. 预算表\n2. 明细表\n3. 说明"}}, false,
       body(kBefore + gen("附件：1. 预算表", kSlot0PPr, kRPr) + gen("2. 明细表", kSlot1PPr, kRPr) +
            gen("3. 说明", kSlot1PPr, kRPr) + kAfter)},
      {"one line", in, {{"附件", "  预算表\n"}}, false,
       body(kBefore + gen("附件：预算表", kSlot0PPr, kRPr) + kAfter)},
      {"empty in export", in, {{"附件", " "}}, false, body(kBefore + kAfter)},
      {"empty in preview", in, {{"附件", ""}}, true, body(kBefore + kAfter)},
      {"missing entry", in, {}, true, body(kBefore + kAfter)},
      {"only slot 1 gets no label", kBefore + slot1, {{"附件", "甲\n乙"}}, false,
       body(kBefore + gen("甲", kSlot1PPr, kRPr) + gen("乙", kSlot1PPr, kRPr))},
      {"paragraphs between slots stay", slot0 + kBefore + slot1, {{"附件", "甲"}}, false,
       body(gen("附件：甲", kSlot0PPr, kRPr) + kBefore)},
      {"single token gets the label on the first line",
       kBefore + para(run("{{附件}}", kRPr), kSlot0PPr), {{"附件", "甲\n乙"}}, false,
       body(kBefore + gen("附件：甲", kSlot0PPr, kRPr) + gen("乙", kSlot0PPr, kRPr))},
      {"single token, empty", kBefore + para(run("{{附件}}")), {{"附件", ""}}, false,
       body(kBefore)},
  };
  for (const Case& c : cases) EXPECT_EQ(fill(c.in, c.v, c.preview), c.want) << c.name;
}

TEST(AttachmentRule, LabelOnlyOnTheValuesFirstLine) {
  // The caller trims the value; called directly, a leading empty line drops the label.
  EXPECT_EQ(expandMultiLine(para(run("{{附件}}")), "附件", "\n甲", "附件："), gen("甲", "", ""));
}

TEST(ContactRule, Variants) {
  const std::string full = para(run("（联系人：{{联系人}}，联系电话：{{联系电话}}）", kRPr), kBodyPPr);
  const std::string ascii = para(run("(联系人:{{联系人}},联系电话:{{联系电话}})", kRPr), kBodyPPr);
  struct Case {
    const char* name;
    std::string in;
    FieldValues v;
    bool preview;
    std::string want;
  };
  const Case cases[] = {
      {"both given", full, {{"联系人", "张三"}, {"联系电话", "010-1234"}}, false,
       gen("（联系人：张三，联系电话：010-1234）", kBodyPPr, kRPr)},
      {"only the telephone", full, {{"联系人", " "}, {"联系电话", "010-1234"}}, false,
       gen("（联系电话：010-1234）", kBodyPPr, kRPr)},
      {"only the name", full, {{"联系人", "张三"}}, true, gen("（联系人：张三）", kBodyPPr, kRPr)},
      {"both empty removes the line", kBefore + full, {}, false, kBefore},
      {"both empty in preview too", kBefore + full, {{"联系人", ""}, {"联系电话", ""}}, true,
       kBefore},
      {"ASCII line with both empty becomes an empty paragraph", ascii, {}, false,
       gen("", kBodyPPr, kRPr)},
      {"ASCII line with only the name", ascii, {{"联系人", "李四"}}, false,
       gen("(联系人:李四)", kBodyPPr, kRPr)},
  };
  for (const Case& c : cases) EXPECT_EQ(fill(c.in, c.v, c.preview), body(c.want)) << c.name;
}

TEST(ContactRule, CleanEmptyContactParts) {
  const FieldValues none;
  const FieldValues name{{"联系人", "张三"}};
  EXPECT_EQ(cleanEmptyContactParts("（联系人：{{联系人}}，联系电话：{{联系电话}}）", none), "");
  EXPECT_EQ(cleanEmptyContactParts("（ 联系人:{{联系人}}联系电话:{{联系电话}}）", none), "");
  EXPECT_EQ(cleanEmptyContactParts("电话 {{联系电话}} 人 {{联系人}}", none),
            "电话 {{联系电话}} 人 {{联系人}}");
  EXPECT_EQ(cleanEmptyContactParts("（联系人：{{联系人}}，联系电话：{{联系电话}}）", name),
            "（联系人：{{联系人}}）");
  EXPECT_EQ(cleanEmptyContactParts("标题 {{标题}}", none), "标题 {{标题}}");
}

TEST(ContactRule, RemoveContactLineNeedsAllThreeParts) {
  const std::string onlyPhone = para(run("联系人：某，电话：{{联系电话}}"));
  EXPECT_EQ(removeContactLine(onlyPhone), onlyPhone);
  EXPECT_EQ(removeContactLine(para(run("联系人：{{联系人}}") + run("{{联系电话}}"))), "");
}

TEST(BlankLineRule, Counts) {
  const std::string pPr = R"(<w:pPr><w:rPr><w:sz w:val="18"/></w:rPr></w:pPr>)";
  const std::string in = kBefore + para(run("{{空行}}"), pPr) + kAfter;
  auto blanks = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<w:p>" + pPr + "</w:p>";
    return body(kBefore + s + kAfter);
  };
  const std::pair<const char*, int> cases[] = {
      {"3", 3}, {" 2 ", 2}, {"0", 0}, {"", 0}, {"abc", 0}, {"3行", 0}, {"-4", 0},
      {"80", 50}, {"50", 50}, {"99999999999999999999999", 50},
  };
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(fill(in, {{"空行", value}}), blanks(want)) << value;
    EXPECT_EQ(fill(in, {{"空行", value}}, true), blanks(want)) << value << " (preview)";
  }
  EXPECT_EQ(fill(in, {}), body(in)) << "without a 空行 entry the paragraph stays";
}

TEST(ParagraphText, JoinedAndTrimmed) {
  EXPECT_EQ(extractParaText(para(run("　 {{") + "<w:r><w:tab/></w:r>" + run("标题}}&amp; "))),
            "{{标题}}&amp;");
  EXPECT_EQ(extractParaText(para("")), "");
}

}  // namespace
}  // namespace kestrin
