// json_out.h — the output of the subcommands that answer in lines or, with --json, in JSON.
#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kestrin::cli {

// printLines writes each text as one line to standard output; it returns 0, or 1 with a
// message when standard output cannot be written.
int printLines(const std::vector<std::string>& lines);

// printJSON writes value as one line of JSON to standard output, text that is not UTF-8
// replaced; it returns as printLines does.
int printJSON(const nlohmann::json& value);

}  // namespace kestrin::cli
