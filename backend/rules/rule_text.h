// rule_text.h — the character-level pieces of the offline reader: lines as code points, dates,
// document numbers, list markers and the shapes of organisation names and titles.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/textutil.h"

namespace kestrin {

// RuleLine is one line of a source text as the offline reader sees it.
struct RuleLine {
  std::u32string_view text;  // the line without white space at either end, inside the text
  bool indented = false;    // it began with a full-width space, a tab or two spaces
  bool pageNumber = false;  // a page number such as "— 2 —" or "第2页"
  bool blank() const { return text.empty(); }
};

// splitRuleLines cuts text into lines at line feeds, carriage returns and form feeds; a run
// of blank lines becomes one. The lines point into text, which must outlive them. The work is
// linear in the size of text.
std::vector<RuleLine> splitRuleLines(std::u32string_view text);

// isSpaceChar reports the white space that trimSpace removes, full-width space included.
bool isSpaceChar(char32_t c);

// trimmed returns s without white space at either end.
std::u32string trimmed(std::u32string_view s);

// withoutSpaces returns s without any white space; two ASCII letters or digits that a space
// kept apart stay apart by one space ("PM 2.5" keeps its space, "关 于" loses it).
std::u32string withoutSpaces(std::u32string_view s);

// widthUnits is the width of s on the page in half-character units: 2 for a Chinese character
// or full-width sign, 1 for an ASCII one. ASCII spaces count nothing: a PDF's text puts them
// around digits where the page has none.
size_t widthUnits(std::u32string_view s);

// digitValue returns 0–9 for an ASCII or full-width digit, -1 otherwise.
int digitValue(char32_t c);

// isColon reports a full-width or half-width colon.
bool isColon(char32_t c);

// dateLengthAt returns the length of a date that starts at s[i] — "2026年3月12日",
// "二〇二六年一月二十日", "2026-03-12", "2026.3.12" or "2026/3/12", spaces allowed between its
// parts — or 0 when none starts there.
size_t dateLengthAt(std::u32string_view s, size_t i);

// findDate returns the position of the first date in s and stores its length in len; npos and
// len 0 when s holds none.
size_t findDate(std::u32string_view s, size_t& len);

// isDateLine reports a line that is a date and nothing else.
bool isDateLine(std::u32string_view s);

// findDocNumber returns a document number in s — "某发〔2026〕15号" with square, round or
// tortoise-shell brackets around the year, "〔2026〕3号" without a prefix — or "" when s holds
// none. Spaces inside the number are dropped.
std::u32string findDocNumber(std::u32string_view s);

// isIssueNumberLine reports a line that only numbers an issue: "第3期", "（2026年第1号）",
// "2026年第3号", "总第12期".
bool isIssueNumberLine(std::u32string_view s);

// listMarkerLength returns the length of a list marker at the start of s — "一、", "（一）",
// "1.", "1．", "1、", "（1）", "第一条" — or 0.
size_t listMarkerLength(std::u32string_view s);

// endsWithDocumentKind reports a title ending such as 通知, 报告, 请示, 函 or 纪要; a closing
// parenthesised note ("（试行）", "（征求意见稿）") is looked past.
bool endsWithDocumentKind(std::u32string_view title);

// titleEnding returns s without a closing parenthesised note, the part whose last characters
// name the kind of document.
std::u32string_view titleEnding(std::u32string_view s);

// looksLikeOrgName reports a short line without sentence punctuation whose last character is
// one that organisation names end with (府, 厅, 局, 委, 会, 院, 部, 办, 室, 中心, …).
bool looksLikeOrgName(std::u32string_view s);

// hasSentencePunctuation reports 。，；！？ (full or half width) anywhere in s.
bool hasSentencePunctuation(std::u32string_view s);

// startsWith and endsWith compare code points exactly.
bool startsWith(std::u32string_view s, std::u32string_view prefix);
bool endsWith(std::u32string_view s, std::u32string_view suffix);

}  // namespace kestrin
