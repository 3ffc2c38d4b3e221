// json_bounded.h — reading JSON from outside with a limit on its nesting. nlohmann's reader
// does not recurse, but printing, comparing and copying a document do: a reply of a few
// hundred kilobytes of "[[[[…" would overflow the stack there.
#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "backend/base/error.h"

namespace kestrin {

// maxJSONDepth is far more nesting than any document this program reads has.
inline constexpr size_t maxJSONDepth = 256;

// jsonTooDeepMessage is the reason given for a document nested deeper than the limit.
std::string jsonTooDeepMessage(size_t maxDepth);

// parseJSONBounded reads text as one JSON document into out. It fails with the reader's
// message on malformed JSON and with jsonTooDeepMessage when arrays and objects are nested
// deeper than maxDepth; out is then null.
Error parseJSONBounded(std::string_view text, nlohmann::json& out,
                       size_t maxDepth = maxJSONDepth);

}  // namespace kestrin
