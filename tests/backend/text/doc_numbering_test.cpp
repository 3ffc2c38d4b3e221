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
      {"chineseLegalSimplified", 3, "叁"}, {"ideographTraditional", 3, "丙"},
      {"ideographZodiac", 3, "寅"},  {"ideographLegalTraditional", 3, "參"},
      {"taiwaneseCounting", 3, "三"}, {"taiwaneseCountingThousand", 20, "二十"},
      // Unknown names, and known ones in another case, fall back to digits.
      {"bullet", 3, "3"},            {"ChineseCounting", 3, "3"},
      // "none" shows nothing; "decimalZero" pads to two digits.
      {"none", 3, ""},               {"decimalZero", 3, "03"},
      {"decimalZero", 0, "00"},      {"decimalZero", 12, "12"},
      {"lowerRoman", 4000, "4000"},  {"upperLetter", 0, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumbering(c.n, c.fmt), c.want) << c.fmt << " " << c.n;
}

TEST(NumberFormats, ChineseFormatsAsWordWritesThem) {
  struct Case { const char* fmt; int64_t n; const char* want; };
  const Case cases[] = {
      {"chineseCounting", 10, "十"},           {"chineseCounting", 21, "二十一"},
      {"chineseCounting", 99, "九十九"},       {"chineseCounting", 100, "一○○"},
      {"chineseCounting", 105, "一○五"},
      {"chineseCountingThousand", 10, "十"},   {"chineseCountingThousand", 101, "一百零一"},
      {"chineseCountingThousand", 110, "一百一十"}, {"chineseCountingThousand", 1010, "一千零一十"},
      {"chineseCountingThousand", 10000, "一万"}, {"chineseCountingThousand", 10086, "一万零八十六"},
      {"japaneseCounting", 3, "三"},           {"japaneseCounting", 11, "十一"},
      {"japaneseCounting", 20, "二十"},        {"japaneseCounting", 101, "百一"},
      {"japaneseCounting", 110, "百十"},       {"japaneseCounting", 1000, "一千"},
      {"chineseLegalSimplified", 10, "壹拾"},  {"chineseLegalSimplified", 101, "壹佰零壹"},
      {"chineseLegalSimplified", 2024, "贰仟零贰拾肆"},
      {"ideographLegalTraditional", 12, "壹拾貳"}, {"ideographDigital", 10, "一〇"},
      {"ideographTraditional", 10, "癸"},      {"ideographTraditional", 11, "甲"},
      {"ideographZodiac", 12, "亥"},           {"ideographZodiac", 13, "子"},
      {"decimalEnclosedCircle", 1, "①"},       {"decimalEnclosedCircle", 20, "⑳"},
      {"decimalEnclosedCircle", 21, "21"},     {"decimalEnclosedCircleChinese", 2, "②"},
      {"decimalEnclosedParen", 3, "⑶"},        {"decimalEnclosedFullstop", 4, "⒋"},
      {"ideographEnclosedCircle", 1, "㈠"},    {"ideographEnclosedCircle", 11, "11"},
      {"decimalFullWidth", 12, "１２"},        {"decimalFullWidth2", 0, "０"},
      {"chineseCountingThousand", 0, "0"},     {"japaneseCounting", 100000000, "100000000"},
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

TEST(Numbering, DeeperLevelsShowTheirParentsAndStartAgain) {
  docxNumbering n = parseNumbering(
      abstractNumXml(3, lvl(0, "decimal", "%1.") + lvl(1, "decimal", "%1.%2")) + numXml(5, 3));
  // Three level-0 items, then two level-1 items under the third.
  EXPECT_EQ(take(n, {{5, 0}, {5, 0}, {5, 0}, {5, 1}, {5, 1}}),
            (Texts{"1.", "2.", "3.", "3.1", "3.2"}));

  docxNumbering m = parseNumbering(
      abstractNumXml(0, lvl(0, "decimal", "%1.") + lvl(1, "lowerLetter", "%2)")) + numXml(1, 0));
  EXPECT_EQ(take(m, {{1, 0}, {1, 0}, {1, 1}, {1, 0}, {1, 1}}), (Texts{"1.", "2.", "a)", "3.", "a)"}));
}

TEST(Numbering, RestartsOverridesAndLegalNumbers) {
  const std::string restartAfterFirst = "<w:lvlRestart w:val=\"1\"/>";
  const std::string never = "<w:lvlRestart w:val=\"0\"/>";
  auto level = [](int ilvl, const std::string& fmt, const std::string& text, const std::string& extra) {
    std::string l = lvl(ilvl, fmt, text);
    return l.insert(l.find("<w:lvlJc"), extra);
  };
  docxNumbering n = parseNumbering(
      abstractNumXml(0, lvl(0, "chineseCounting", "%1、") + lvl(1, "decimal", "%2.") +
                            level(2, "decimal", "%2.%3", restartAfterFirst)) +
      abstractNumXml(1, lvl(0, "decimal", "%1.") + level(1, "decimal", "%1.%2", never)) +
      abstractNumXml(2, lvl(0, "chineseCounting", "第%1章") + level(1, "decimal", "%1.%2", "<w:isLgl/>") +
                            level(2, "lowerLetter", "%1.%2.%3", "<w:isLgl w:val=\"0\"/>")) +
      numXml(1, 0) + numXml(2, 1) + numXml(3, 2) +
      "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\">"
      "<w:startOverride w:val=\"3\"/></w:lvlOverride><w:lvlOverride w:ilvl=\"1\"><w:lvl w:ilvl=\"1\">"
      "<w:start w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"(%2)\"/></w:lvl>"
      "</w:lvlOverride></w:num>");
  // Level 1 starts again after each level-0 item; level 2 only after a level-0 item.
  EXPECT_EQ(take(n, {{1, 0}, {1, 1}, {1, 2}, {1, 1}, {1, 2}, {1, 0}, {1, 1}, {1, 2}}),
            (Texts{"一、", "1.", "1.1", "2.", "2.2", "二、", "1.", "1.1"}));
  // A level with lvlRestart 0 never starts again; a level not used yet shows its start.
  EXPECT_EQ(take(n, {{2, 1}, {2, 0}, {2, 1}, {2, 0}, {2, 1}}), (Texts{"1.1", "1.", "1.2", "2.", "2.3"}));
  // Legal numbering writes every level's number in digits.
  EXPECT_EQ(take(n, {{3, 0}, {3, 1}, {3, 2}}), (Texts{"第一章", "1.1", "一.1.a"}));
  // An instance's own start and level; instance 1 goes on from where instance 4 started the
  // list of their common definition again.
  EXPECT_EQ(take(n, {{4, 0}, {4, 1}, {4, 1}, {1, 0}}), (Texts{"三、", "(a)", "(b)", "四、"}));
}

TEST(Numbering, ParagraphStylesCarryNumbering) {
  docxNumbering n = parseNumbering(abstractNumXml(0, lvl(0, "chineseCounting", "第%1章") +
                                                         lvl(1, "decimal", "%1.%2")) +
                                   numXml(1, 0) + abstractNumXml(5, "<w:numStyleLink w:val=\"列表\"/>") +
                                   numXml(2, 5));
  parseStyles(n,
              "<w:styles>"
              "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"a\"><w:name w:val=\"Normal\"/></w:style>"
              "<w:style w:type=\"paragraph\" w:styleId=\"1\"><w:basedOn w:val=\"a\"/><w:pPr><w:numPr>"
              "<w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>"
              "<w:style w:type=\"paragraph\" w:styleId=\"2\"><w:basedOn w:val=\"1\"/><w:pPr><w:numPr>"
              "<w:ilvl w:val=\"1\"/></w:numPr></w:pPr></w:style>"
              "<w:style w:type=\"paragraph\" w:styleId=\"loop\"><w:basedOn w:val=\"loop\"/></w:style>"
              "<w:style w:type=\"character\" w:styleId=\"c\"><w:pPr><w:numPr><w:numId w:val=\"1\"/>"
              "</w:numPr></w:pPr></w:style>"
              "<w:style w:type=\"numbering\" w:styleId=\"列表\"><w:pPr><w:numPr><w:numId w:val=\"1\"/>"
              "</w:numPr></w:pPr></w:style></w:styles>");
  struct Case { const char* style; bool found; int64_t numID, ilvl; };
  const Case cases[] = {
      {"1", true, 1, 0}, {"2", true, 1, 1}, {"", false, 0, 0},  // the default style has none
      {"loop", false, 0, 0}, {"c", false, 0, 0}, {"missing", false, 0, 0},
  };
  for (const Case& c : cases) {
    int64_t numID = 0, ilvl = 0;
    bool hasIlvl = false;
    EXPECT_EQ(n.styleNumPr(c.style, numID, ilvl, hasIlvl), c.found) << c.style;
    if (c.found) {
      EXPECT_EQ(numID, c.numID) << c.style;
      EXPECT_EQ(hasIlvl ? ilvl : 0, c.ilvl) << c.style;
    }
  }
  EXPECT_EQ(n.defaultParagraphStyle, "a");
  // A definition that links to a numbering style takes the levels of the list it names.
  EXPECT_EQ(take(n, {{2, 0}, {2, 1}}), (Texts{"第一章", "一.1"}));
}

TEST(Numbering, NumberTextStaysWithinItsBudget) {
  docxNumbering n = parseNumbering(abstractNumXml(0, lvl(0, "decimal", "第%1项")) + numXml(1, 0));
  n.textBudget = 20;  // two numbers of 9 bytes fit, a third does not
  EXPECT_EQ(take(n, {{1, 0}, {1, 0}}), (Texts{"第1项", "第2项"}));
  EXPECT_FALSE(n.overBudget);
  EXPECT_EQ(take(n, {{1, 0}, {1, 0}}), (Texts{"", ""}));
  EXPECT_TRUE(n.overBudget);
}

TEST(Numbering, StartValueAndDefaults) {
  auto bullet = [](int ilvl, const std::string& text, const std::string& font) {
    std::string l = lvl(ilvl, "bullet", text);
    return l.insert(l.find("</w:lvl>"), "<w:rPr><w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\"/></w:rPr>");
  };
  docxNumbering n = parseNumbering(
      abstractNumXml(0, lvl(0, "decimal", "%1.", "5")) +
      abstractNumXml(1, lvl(0, "none", "")) +                       // no label
      abstractNumXml(2, lvl(0, "decimal", "第%1条", "0")) +         // start 0 counts 0, 1, 2
      abstractNumXml(3, "<w:lvl w:ilvl=\"0\"><w:lvlJc w:val=\"left\"/></w:lvl>") +  // all defaults
      abstractNumXml(4, lvl(0, "bullet", "\xEF\x82\xB7")) +         // a bullet keeps its sign
      abstractNumXml(7, bullet(0, "\xEF\x82\xB7", "Symbol") + bullet(1, "\xEF\x82\xA7", "Wingdings") +
                            bullet(2, "\xEF\x81\xB6\xEF\x82\x9F", "Wingdings") +
                            bullet(3, "\xEF\x82\x9F", "Wingdings")) +
      abstractNumXml(5, lvl(0, "decimal", "%1.%4")) +               // %4 stays as written
      abstractNumXml(6, lvl(0, "none", "%1.") + lvl(1, "decimal", "")) +  // no label either
      numXml(1, 0) + numXml(2, 1) + numXml(3, 2) + numXml(4, 3) + numXml(6, 4) + numXml(7, 5) +
      numXml(8, 6) + numXml(9, 7));
  EXPECT_EQ(take(n, {{1, 0}, {1, 0}, {1, 0}}), (Texts{"5.", "6.", "7."}));
  EXPECT_EQ(take(n, {{2, 0}, {2, 0}}), (Texts{"", ""}));
  EXPECT_EQ(take(n, {{3, 0}, {3, 0}, {3, 0}}), (Texts{"第0条", "第1条", "第2条"}));
  // Without w:start a level counts from 0; without a format or text it is "%1." in decimal.
  EXPECT_EQ(take(n, {{4, 0}, {4, 0}}), (Texts{"0.", "1."}));
  // A bullet in a private-use code without a font to tell its sign shows a bullet.
  EXPECT_EQ(take(n, {{6, 0}, {6, 0}}), (Texts{"•", "•"}));
  EXPECT_EQ(take(n, {{7, 0}}), (Texts{"1.%4"}));
  EXPECT_EQ(take(n, {{8, 0}, {8, 1}, {8, 0}}), (Texts{"", "", ""}));
  // Bullets of the symbol fonts as those fonts show them; a code without a known character
  // is left out, and a bullet left with no sign at all shows "•".
  EXPECT_EQ(take(n, {{9, 0}, {9, 1}, {9, 2}, {9, 3}}), (Texts{"•", "▪", "❖", "•"}));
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

// The instances of one definition continue one count, as Word and LibreOffice count them; an
// instance with a start override starts the level again where it is first used, and the
// others go on from there. The expected numbers are those LibreOffice 7.4 shows for the same
// lists.
TEST(Numbering, InstancesOfOneDefinitionContinueOneCount) {
  auto startOverride = [](int numId, int ilvl, int start) {
    return "<w:num w:numId=\"" + std::to_string(numId) + "\"><w:abstractNumId w:val=\"0\"/>"
           "<w:lvlOverride w:ilvl=\"" + std::to_string(ilvl) + "\"><w:startOverride w:val=\"" +
           std::to_string(start) + "\"/></w:lvlOverride></w:num>";
  };
  const std::string definition =
      abstractNumXml(0, lvl(0, "decimal", "%1.") + lvl(1, "lowerLetter", "%2)"));
  struct Case {
    const char* name;
    std::string nums;
    std::vector<std::pair<int, int>> paragraphs;
    Texts want;
  };
  const Case cases[] = {
      {"two plain instances", numXml(1, 0) + numXml(2, 0),
       {{1, 0}, {1, 0}, {2, 0}, {1, 0}, {2, 0}}, {"1.", "2.", "3.", "4.", "5."}},
      {"a restart, then the first instance again", numXml(1, 0) + startOverride(2, 0, 1),
       {{1, 0}, {1, 0}, {1, 0}, {2, 0}, {1, 0}, {1, 0}, {1, 0}}, {"1.", "2.", "3.", "1.", "2.", "3.", "4."}},
      {"an override applies once", numXml(1, 0) + startOverride(2, 0, 5),
       {{1, 0}, {2, 0}, {1, 0}, {2, 0}, {1, 0}}, {"1.", "5.", "6.", "7.", "8."}},
      {"deeper levels are shared too", numXml(1, 0) + numXml(2, 0),
       {{1, 0}, {1, 1}, {2, 1}, {2, 0}, {1, 1}}, {"1.", "a)", "b)", "2.", "a)"}},
      {"an override of a deeper level", numXml(1, 0) + startOverride(2, 1, 3),
       {{1, 0}, {1, 1}, {2, 1}, {2, 1}, {1, 1}, {2, 0}}, {"1.", "a)", "c)", "d)", "e)", "2."}},
  };
  for (const Case& c : cases) {
    docxNumbering n = parseNumbering(definition + c.nums);
    EXPECT_EQ(take(n, c.paragraphs), c.want) << c.name;
  }
}

TEST(Numbering, LaterDefinitionsReplaceEarlierOnes) {
  docxNumbering n = parseNumbering(
      abstractNumXml(0, lvl(0, "decimal", "%1.") + lvl(0, "chineseCounting", "%1、")) +
      abstractNumXml(1, lvl(0, "decimal", "(%1)")) + abstractNumXml(1, lvl(0, "upperRoman", "%1.")) +
      numXml(1, 0) + numXml(2, 1));
  EXPECT_EQ(take(n, {{1, 0}, {2, 0}}), (Texts{"一、", "I."}));
}

TEST(Numbering, LevelTextReferencesAreDecodedAndLongIDsNameNothing) {
  docxNumbering n = parseNumbering(
      abstractNumXml(0, lvl(0, "decimal", "%1&amp;&gt;&#x3001;")) + numXml(1, 0) +
      "<w:abstractNum w:abstractNumId=\"99999999999999999999999\">" + lvl(0, "decimal", "%1.") +
      "</w:abstractNum>");
  EXPECT_EQ(take(n, {{1, 0}}), (Texts{"1&>、"}));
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
