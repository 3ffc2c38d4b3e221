// Automatic list numbers of .docx documents: the formats and the counters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/text/doc_numbering.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

TEST(NumberFormats, EachFormatName) {
  struct Case { const char* fmt; int64_t n; const char* want; };
  const Case cases[] = {
      {"decimal", 3, "3"},           {"ordinal", 3, "3."},
      {"lowerRoman", 3, "iii"},      {"upperRoman", 14, "XIV"},
      {"lowerLetter", 3, "c"},       {"upperLetter", 27, "AA"},
      {"chineseCounting", 3, "三"},  {"chineseCountingThousand", 11, "十一"},
      {"chineseLegalSimplified", 3, "三"}, {"ideographTraditional", 3, "三"},
      {"ideographZodiac", 3, "三"},  {"ideographLegalTraditional", 3, "三"},
      {"taiwaneseCounting", 3, "三"}, {"taiwaneseCountingThousand", 20, "二十"},
      // Unknown names, and known ones in another case, fall back to digits.
      {"bullet", 3, "3"},            {"none", 3, "3"},
      {"decimalZero", 3, "3"},       {"ChineseCounting", 3, "3"},
      {"lowerRoman", 4000, "4000"},  {"upperLetter", 0, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumbering(c.n, c.fmt), c.want) << c.fmt << " " << c.n;
}

TEST(NumberFormats, ChineseNumerals) {
  struct Case { int64_t n; const char* want; };
  const Case cases[] = {
      {1, "一"},        {9, "九"},          {10, "十"},         {11, "十一"},
      {20, "二十"},     {100, "一百"},      {101, "一百零一"},  {110, "一百十"},
      {111, "一百十一"}, {1001, "一千零一"}, {1010, "一千零十"}, {1100, "一千一百"},
      {2024, "二千零二十四"}, {9999, "九千九百九十九"},
      {0, "0"},         {-3, "-3"},         {10000, "10000"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberToChinese(c.n), c.want) << c.n;
}

TEST(NumberFormats, LettersAreBijectiveBase26) {
  struct Case { int64_t n; const char* lower; };
  const Case cases[] = {{1, "a"},   {26, "z"},  {27, "aa"},  {28, "ab"}, {52, "az"},
                        {53, "ba"}, {702, "zz"}, {703, "aaa"}, {0, "0"},  {-1, "-1"}};
  for (const auto& c : cases) EXPECT_EQ(numberToLetter(c.n, false), c.lower) << c.n;
  EXPECT_EQ(numberToLetter(703, true), "AAA");
}

TEST(NumberFormats, RomanNumerals) {
  struct Case { int64_t n; const char* want; };
  const Case cases[] = {{1, "i"},          {4, "iv"},        {9, "ix"},  {14, "xiv"},
                        {40, "xl"},        {1994, "mcmxciv"}, {3999, "mmmcmxcix"},
                        {0, "0"},          {4000, "4000"}};
  for (const auto& c : cases) EXPECT_EQ(numberToRoman(c.n), c.want) << c.n;
}

// A level as word processors write it; an empty start leaves the element out.
std::string lvl(int ilvl, const std::string& fmt, const std::string& text,
                const std::string& start = "1") {
  std::string s = "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\" w:tplc=\"04090019\">";
  if (!start.empty()) s += "<w:start w:val=\"" + start + "\"/>";
  s += "<w:numFmt w:val=\"" + fmt + "\"/><w:lvlText w:val=\"" + text + "\"/>";
  s += "<w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"420\"/></w:pPr></w:lvl>";
  return s;
}

std::string abstractNumXml(int id, const std::string& levels) {
  return "<w:abstractNum w:abstractNumId=\"" + std::to_string(id) +
         "\" w15:restartNumberingAfterBreak=\"0\"><w:multiLevelType w:val=\"hybridMultilevel\"/>" +
         levels + "</w:abstractNum>";
}

std::string numXml(int numId, int abstractId) {
  return "<w:num w:numId=\"" + std::to_string(numId) + "\"><w:abstractNumId w:val=\"" +
         std::to_string(abstractId) + "\"/></w:num>";
}

std::vector<std::string> take(docxNumbering& n, const std::vector<std::pair<int, int>>& calls) {
  std::vector<std::string> out;
  for (auto [numId, ilvl] : calls) out.push_back(n.nextNumberText(numId, ilvl));
  return out;
}

using Texts = std::vector<std::string>;

TEST(Numbering, ChineseCountingGivesOneTwoThree) {
  docxNumbering n = parseNumbering(abstractNumXml(0, lvl(0, "chineseCounting", "%1、")) + numXml(1, 0));
  EXPECT_EQ(take(n, {{1, 0}, {1, 0}, {1, 0}}), (Texts{"一、", "二、", "三、"}));
}

TEST(Numbering, LevelsCountOnTheirOwnAndNeverRestart) {
  docxNumbering n = parseNumbering(
      abstractNumXml(3, lvl(0, "decimal", "%1.") + lvl(1, "decimal", "%1.%2")) + numXml(5, 3));
  // Three level-0 items, then two level-1 items: each shows its own counter twice.
  EXPECT_EQ(take(n, {{5, 0}, {5, 0}, {5, 0}, {5, 1}, {5, 1}}),
            (Texts{"1.", "2.", "3.", "1.1", "2.2"}));

  docxNumbering m = parseNumbering(
      abstractNumXml(0, lvl(0, "decimal", "%1.") + lvl(1, "lowerLetter", "%2)")) + numXml(1, 0));
  EXPECT_EQ(take(m, {{1, 0}, {1, 0}, {1, 1}, {1, 0}, {1, 1}}), (Texts{"1.", "2.", "a)", "3.", "b)"}));
}

TEST(Numbering, StartValueAndDefaults) {
  docxNumbering n = parseNumbering(
      abstractNumXml(0, lvl(0, "decimal", "%1.", "5")) +
      abstractNumXml(1, lvl(0, "none", "")) +                       // empty text → "%1."
      abstractNumXml(2, lvl(0, "decimal", "第%1条", "0")) +         // start 0 counts 0, 1, 2
      abstractNumXml(3, "<w:lvl w:ilvl=\"0\"><w:lvlJc w:val=\"left\"/></w:lvl>") +  // all defaults
      abstractNumXml(4, lvl(0, "bullet", "\xEF\x82\xB7")) +         // a bullet keeps its sign
      abstractNumXml(5, lvl(0, "decimal", "%1.%4")) +               // %4 stays as written
      numXml(1, 0) + numXml(2, 1) + numXml(3, 2) + numXml(4, 3) + numXml(6, 4) + numXml(7, 5));
  EXPECT_EQ(take(n, {{1, 0}, {1, 0}, {1, 0}}), (Texts{"5.", "6.", "7."}));
  EXPECT_EQ(take(n, {{2, 0}, {2, 0}}), (Texts{"1.", "2."}));
  EXPECT_EQ(take(n, {{3, 0}, {3, 0}, {3, 0}}), (Texts{"第0条", "第1条", "第2条"}));
  EXPECT_EQ(take(n, {{4, 0}, {4, 0}}), (Texts{"1.", "2."}));
  EXPECT_EQ(take(n, {{6, 0}, {6, 0}}), (Texts{"\xEF\x82\xB7", "\xEF\x82\xB7"}));
  EXPECT_EQ(take(n, {{7, 0}}), (Texts{"1.%4"}));
}

TEST(Numbering, LargeItemNumbers) {
  docxNumbering n = parseNumbering(abstractNumXml(0, lvl(0, "upperLetter", "%1.", "27")) +
                                   abstractNumXml(1, lvl(0, "lowerRoman", "%1)", "3999")) +
                                   numXml(1, 0) + numXml(2, 1));
  EXPECT_EQ(take(n, {{1, 0}}), (Texts{"AA."}));
  EXPECT_EQ(take(n, {{2, 0}, {2, 0}}), (Texts{"mmmcmxcix)", "4000)"}));
}

TEST(Numbering, UndefinedInstanceDefinitionOrLevelGivesNothingAndCountsNothing) {
  docxNumbering n = parseNumbering(abstractNumXml(0, lvl(0, "decimal", "%1.")) +
                                   numXml(1, 0) + numXml(2, 9) +
                                   "<w:num w:numId=\"3\"></w:num>");
  EXPECT_EQ(take(n, {{0, 0}, {2, 0}, {3, 0}, {4, 0}, {1, 1}}), (Texts{"", "", "", "", ""}));
  EXPECT_EQ(n.nums.count(3), 0u);
  EXPECT_EQ(take(n, {{1, 0}}), (Texts{"1."}));
}

TEST(Numbering, InstancesOfOneDefinitionCountSeparately) {
  docxNumbering n = parseNumbering(abstractNumXml(0, lvl(0, "decimal", "%1.")) +
                                   numXml(1, 0) + numXml(2, 0));
  EXPECT_EQ(take(n, {{1, 0}, {1, 0}, {2, 0}, {1, 0}}), (Texts{"1.", "2.", "1.", "3."}));
}

TEST(Numbering, LaterDefinitionsReplaceEarlierOnes) {
  docxNumbering n = parseNumbering(
      abstractNumXml(0, lvl(0, "decimal", "%1.") + lvl(0, "chineseCounting", "%1、")) +
      abstractNumXml(1, lvl(0, "decimal", "(%1)")) + abstractNumXml(1, lvl(0, "upperRoman", "%1.")) +
      numXml(1, 0) + numXml(2, 1));
  EXPECT_EQ(take(n, {{1, 0}, {2, 0}}), (Texts{"一、", "I."}));
}

TEST(Numbering, AttributeValuesAreTakenAsWritten) {
  // Character references in values are not resolved; over-long IDs name nothing.
  docxNumbering n = parseNumbering(
      abstractNumXml(0, lvl(0, "decimal", "%1&amp;")) + numXml(1, 0) +
      "<w:abstractNum w:abstractNumId=\"99999999999999999999999\">" + lvl(0, "decimal", "%1.") +
      "</w:abstractNum>");
  EXPECT_EQ(take(n, {{1, 0}}), (Texts{"1&amp;"}));
  EXPECT_EQ(n.abstractNums.size(), 1u);
}

TEST(Numbering, MissingOrUnreadablePartGivesEmptyState) {
  test::TempDir dir;
  test::writeZip(dir / "a.docx", test::minimalDocx("<w:p/>"));
  ZipArchive zr;
  ASSERT_FALSE(openZip(dir / "a.docx", zr));
  docxNumbering n = newDocxNumbering(zr);
  EXPECT_TRUE(n.abstractNums.empty());
  EXPECT_TRUE(n.nums.empty());
  EXPECT_EQ(n.nextNumberText(1, 0), "");

  auto parts = test::minimalDocx("<w:p/>");
  parts.push_back({"word/numbering.xml",
                   "<w:numbering>" + abstractNumXml(0, lvl(0, "decimal", "%1.")) + numXml(1, 0) +
                       "</w:numbering>"});
  test::writeZip(dir / "b.docx", parts);
  ASSERT_FALSE(openZip(dir / "b.docx", zr));
  docxNumbering m = newDocxNumbering(zr);
  EXPECT_EQ(m.nextNumberText(1, 0), "1.");
}

}  // namespace
}  // namespace kestrin
