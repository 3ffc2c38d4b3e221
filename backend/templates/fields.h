// fields.h — the field-value map that travels from the editors to filling and export.
#pragma once
#include <map>
#include <string>

namespace kestrin {

// FieldValues maps a field name (标题, 正文, 附件, …) to its text, line breaks as "\n".
// A missing entry counts as empty.
using FieldValues = std::map<std::string, std::string>;

}  // namespace kestrin
