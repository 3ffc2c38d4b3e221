// doc_numbering.h — the automatic list numbers of a .docx ("一、", "1.1", "（一）"), which Word
// keeps out of the paragraph text and defines in the numbering part, and the paragraph styles
// that carry numbering of their own.
#pragma once
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "backend/base/zipio.h"

namespace kestrin {

// numberingLevel is one level of a list definition.
struct numberingLevel {
  int64_t start = 0;  // the file format's default for a level without w:start
  std::string numFmt = "decimal";
  std::string lvlText = "%1.";  // entity references decoded
  // restart is the level's lvlRestart: -1 when absent (the level starts again after any
  // higher level is used), 0 for never, n for after a use of level n-1 or a higher one.
  int64_t restart = -1;
  bool legal = false;  // isLgl: every level's number in this text is written in decimal digits
};

// abstractNum is one list definition with its levels by index. A definition that only links
// to a numbering style (numStyleLink) takes its levels from the list that style names.
struct abstractNum {
  int64_t id = 0;
  std::map<int64_t, numberingLevel> levels;
  std::string numStyleLink;
};

// levelOverride is what a numbering instance changes in one level of its definition.
struct levelOverride {
  bool hasStart = false;  // startOverride
  int64_t start = 1;
  bool hasLevel = false;  // a whole level definition of its own
  numberingLevel level;
};

// styleNumbering is the numbering a paragraph or numbering style carries, and its parent.
struct styleNumbering {
  std::string basedOn;
  bool hasNumID = false;
  int64_t numID = 0;
  bool hasIlvl = false;
  int64_t ilvl = 0;
};

// counterKey names one counter: a list definition and a level. Every numbering instance of
// one definition counts on the same counters.
struct counterKey {
  int64_t abstractID = 0;
  int64_t ilvl = 0;
  auto operator<=>(const counterKey&) const = default;
};

// docxNumbering is the numbering state of one document: the definitions, the styles and the
// last number given out per list definition and level.
struct docxNumbering {
  std::map<int64_t, abstractNum> abstractNums;
  std::map<int64_t, int64_t> nums;  // instance ID → abstract definition ID
  std::map<int64_t, std::map<int64_t, levelOverride>> overrides;  // instance ID → level → override
  std::map<std::string, styleNumbering, std::less<>> styles;        // style ID → its numbering
  std::string defaultParagraphStyle;
  std::map<counterKey, int64_t> counters;
  std::set<int64_t> referenced;  // the instances used so far (their start overrides are spent)
  // textBudget caps the bytes of number text still to be given out, so that a long level
  // text used by many paragraphs cannot grow the document's text without bound; overBudget
  // is set, and "" returned, once a number would pass it.
  size_t textBudget = SIZE_MAX;
  bool overBudget = false;

  // nextNumberText returns the number text of the next paragraph of instance numID at level
  // ilvl and advances that counter, or returns "" (changing nothing) when the instance, its
  // definition or the level is not defined. A level in the format "none" or with an empty
  // level text counts but gives "". As in Word, using a level starts the deeper
  // levels of the instance again unless their lvlRestart says otherwise, and %1 … %9 in the
  // level text show the current numbers of levels 0 … 8 (a level not used yet shows its
  // start), each in its own format. As in Word and LibreOffice, the instances of one
  // definition continue one count; an instance that overrides a level's start
  // (startOverride) starts that level again where it is first used.
  std::string nextNumberText(int64_t numID, int64_t ilvl);

  // styleNumPr finds the numbering of the paragraph style styleID (the default paragraph
  // style when it is empty), following basedOn: the first numID and the first ilvl found on
  // the way. It returns false when no style on the way names a numbering instance.
  bool styleNumPr(std::string_view styleID, int64_t& numID, int64_t& ilvl, bool& hasIlvl) const;
};

// newDocxNumbering reads the definitions from the archive's numbering part and the styles from
// its styles part. It never fails: a part that is missing or unreadable adds nothing.
docxNumbering newDocxNumbering(const ZipArchive& zr,
                               const std::string& numberingPart = "word/numbering.xml",
                               const std::string& stylesPart = "word/styles.xml");

// parseNumbering reads the definitions from the text of a numbering part.
docxNumbering parseNumbering(std::string_view numberingXml);

// parseStyles adds the numbering of the paragraph and numbering styles of a styles part.
void parseStyles(docxNumbering& numbering, std::string_view stylesXml);

// parseDecimalID reads a run of ASCII digits as a number; it fails for an empty run, any other
// character, or a value too large for int64_t.
bool parseDecimalID(std::string_view digits, int64_t& out);

// formatNumbering writes n in the named number format as Word shows it (exact, case-sensitive
// names such as "decimal", "decimalZero" (two digits at least), "upperRoman",
// "chineseCounting", "decimalEnclosedCircle"); "none" gives "", unknown formats and numbers a
// format cannot show give decimal digits.
std::string formatNumbering(int64_t n, std::string_view numFmt);

// numberToChinese writes n in plain Chinese numerals with every "一十" read "十" (11 → 十一,
// 110 → 一百十, 101 → 一百零一); numbers outside 1…9999 are written in decimal digits.
std::string numberToChinese(int64_t n);

// numberToLetter writes n in bijective base 26 (1 → a, 27 → aa); numbers below 1 are written
// in decimal digits.
std::string numberToLetter(int64_t n, bool upper);

// numberToRoman writes n in lower-case Roman numerals; numbers outside 1…3999 are written in
// decimal digits.
std::string numberToRoman(int64_t n);

}  // namespace kestrin
