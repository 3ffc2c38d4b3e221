// date_text.h — the date of a document (成文日期) as the standard for official documents
// writes it: Arabic numerals, the year in full, month and day without a leading zero
// (「2026年3月5日」).
#pragma once
#include <string>
#include <string_view>

#include "backend/templates/fields.h"

namespace kestrin {

// standardDateText reads value as a date, written with 年月日 or with "-", "/" or "." between
// its parts, in ASCII, full-width or Chinese numerals (「二〇二六年三月五日」), the year with
// four digits; it stores the standard form in out and returns true. Anything else (an
// invalid day, a two-digit year, more text around the date) gives false.
bool standardDateText(std::string_view value, std::string& out);

// issueDateWarning is the warning for a 成文日期 that reads as a date but is not written in the
// standard form: "成文日期应写作 2026年3月5日"; "" when it is, when it reads as no date or is
// empty.
std::string issueDateWarning(const FieldValues& values);

}  // namespace kestrin
