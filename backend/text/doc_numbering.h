// doc_numbering.h — the automatic list numbers of a .docx ("一、", "1.", "（一）"), which Word
// keeps out of the paragraph text and defines in word/numbering.xml.
#pragma once
#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "backend/base/zipio.h"

namespace kestrin {

// numberingLevel is one level of a list definition.
struct numberingLevel {
  int64_t start = 1;
  std::string numFmt = "decimal";
  std::string lvlText = "%1.";
};

// abstractNum is one list definition with its levels by index.
struct abstractNum {
  int64_t id = 0;
  std::map<int64_t, numberingLevel> levels;
};

// counterKey names one counter: a numbering instance and a level.
struct counterKey {
  int64_t numID = 0;
  int64_t ilvl = 0;
  auto operator<=>(const counterKey&) const = default;
};

// docxNumbering is the numbering state of one document: the definitions and the last number
// given out per instance and level.
struct docxNumbering {
  std::map<int64_t, abstractNum> abstractNums;
  std::map<int64_t, int64_t> nums;  // instance ID → abstract definition ID
  std::map<counterKey, int64_t> counters;

  // nextNumberText returns the number text of the next paragraph of instance numID at level
  // ilvl and advances that counter, or returns "" (changing nothing) when the instance, its
  // definition or the level is not defined. Every level counts on its own through the whole
  // document: nothing restarts, and each of %1, %2, %3 shows this level's number.
  std::string nextNumberText(int64_t numID, int64_t ilvl);
};

// newDocxNumbering reads the definitions from the archive's "word/numbering.xml". It never
// fails: without a readable numbering part the state is empty and gives no numbers.
docxNumbering newDocxNumbering(const ZipArchive& zr);

// parseNumbering reads the definitions from the text of a numbering part.
docxNumbering parseNumbering(std::string_view numberingXml);

// parseDecimalID reads a run of ASCII digits as a number; it fails for an empty run, any other
// character, or a value too large for int64_t.
bool parseDecimalID(std::string_view digits, int64_t& out);

// formatNumbering writes n in the named number format (exact, case-sensitive names such as
// "decimal", "upperRoman", "chineseCounting"); unknown formats give decimal digits.
std::string formatNumbering(int64_t n, std::string_view numFmt);

// numberToChinese writes n in plain Chinese numerals (11 → 十一, 101 → 一百零一); numbers
// outside 1…9999 are written in decimal digits.
std::string numberToChinese(int64_t n);

// numberToLetter writes n in bijective base 26 (1 → a, 27 → aa); numbers below 1 are written
// in decimal digits.
std::string numberToLetter(int64_t n, bool upper);

// numberToRoman writes n in lower-case Roman numerals; numbers outside 1…3999 are written in
// decimal digits.
std::string numberToRoman(int64_t n);

}  // namespace kestrin
