// quote.h — texts written into log lines in a form that shows exactly what they hold.
#pragma once
#include <string>
#include <string_view>

namespace kestrin {

// quoteText returns s in double quotes with escapes, so that an empty value, surrounding
// spaces or a stray control character stay visible in a log line: \" \\ \a \b \f \n \r \t \v,
// other control bytes and invalid UTF-8 bytes as \xNN, and invisible or space-like
// characters beyond ASCII (U+00A0, U+3000, U+200B, …) as \uNNNN. Everything else, Chinese
// text included, stays as it is.
std::string quoteText(std::string_view s);

}  // namespace kestrin
