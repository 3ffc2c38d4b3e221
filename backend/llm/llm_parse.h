// llm_parse.h — reading the model's reply into field values: the requested "name：value" lines
// first, then JSON, then a pattern search for quoted pairs as the last resort.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/base/error.h"
#include "backend/templates/fields.h"

namespace kestrin {

// parseLLMPlainText reads "name：value" lines (an ASCII colon serves too) for the names in
// fields; a line that names no field continues the value of the field before it. Only the
// first colon of a line separates. It fails with "未从纯文本中提取到字段" when no line names a
// field. A code fence around the reply is dropped first.
Error parseLLMPlainText(std::string_view content, const std::vector<std::string>& fields,
                        FieldValues& out);

// parseLLMJSON reads the reply as a JSON object, keeping every key: first the JSON value at
// its start with numbers as written; else the text from the first "{" to the last "}" with
// numbers as doubles; else the quoted "key": "text" pairs in it (regexpExtractFields).
// It fails with "LLM 返回中未找到 JSON 对象: …" when there are no braces and with
// "JSON 解析失败: … | …" when neither the object nor any pair could be read.
Error parseLLMJSON(std::string_view content, FieldValues& out);

// regexpExtractFields returns every "key": "text" pair of text, at any depth, with the escapes
// \" \\ \n \t undone; a later pair replaces an earlier one of the same key. found is false
// when there is none.
FieldValues regexpExtractFields(std::string_view text, bool& found);

// sanitizeForJSON drops invalid UTF-8 and control characters so that a JSON reader accepts
// what models write: inside strings line feeds, carriage returns and tabs become \n, \r and
// \t and other controls go; outside strings every control character goes.
std::string sanitizeForJSON(std::string_view text);

// mapToStrings returns the members of a decoded JSON object as cleaned texts. Strings stay as
// they are, true and false become their names, null the empty text, objects and arrays their
// JSON text. A number is printed from numberLiterals (the member's number as the reply wrote
// it) when that holds the key, otherwise as formatShortestDouble of its value.
FieldValues mapToStrings(const nlohmann::json& object,
                         const std::map<std::string, std::string>* numberLiterals);

// formatShortestDouble prints v in the shortest form that reads back to v, in exponent form
// (at least two exponent digits, "1e+06") from one million upward and below 0.0001 in size.
std::string formatShortestDouble(double v);

// sanitizeFieldValue drops invalid UTF-8, strips zero-width characters, no-break spaces and
// control characters other than tab and line breaks from both ends, removes every U+FFFD and
// trims white space.
std::string sanitizeFieldValue(std::string_view value);

// stripCodeFence returns what stands inside a ``` fence: the text after the first mark, less
// the rest of that line, up to the last mark, trimmed. Text without a mark comes back as is.
std::string_view stripCodeFence(std::string_view text);

// dropInvalidUTF8 returns s without its invalid UTF-8 bytes.
std::string dropInvalidUTF8(std::string_view s);

}  // namespace kestrin
