// batch_names.h — the file names of a batch's documents: a pattern of field placeholders, made
// safe for every file system the documents may travel to, and unique within the batch.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backend/base/error.h"
#include "backend/templates/fields.h"

namespace kestrin {

// The name pattern when none is given, and the placeholder of the row number.
inline constexpr const char* kDefaultNamePattern = "{{标题}}";
inline constexpr const char* kRowNumberName = "行号";

// kMaxStemBytes leaves room in a 255-byte file name for "（99999）", the extension and the
// temporary name under which a file is written before it takes its own.
inline constexpr size_t kMaxStemBytes = 180;

// checkNamePattern fails when a placeholder of the pattern names neither a field of the
// template nor the row number ("文件名模式中的 {{X}} 不是模板的字段"), names nothing
// ("文件名模式中的 {{}} 没有写字段名"), or when a "{{" is never closed.
Error checkNamePattern(const std::string& pattern, const std::vector<std::string>& fields);

// expandNamePattern replaces each {{NAME}} of the pattern by the value of that field (a
// missing one counts as empty), and {{行号}} by the row number when there is no field of that
// name. Text around the placeholders stays as it is.
std::string expandNamePattern(const std::string& pattern, const FieldValues& values, int row);

// safeFileStem makes a file name without extension of name: the characters that Windows or
// Linux file names cannot hold (/ \ : * ? " < > | and control characters) become "_", line
// breaks and tabs spaces; characters that turn the direction of the text or have no width
// go; white space and dots at both ends go; a Windows device name (CON, NUL, CONIN$, COM0 to
// COM9, COM¹, …) gets a "_"; the rest is cut to kMaxStemBytes at a character boundary. The
// result is "" when nothing is left.
std::string safeFileStem(std::string_view name);

// BatchNamer hands out stems unique within one batch: the first "通知" stays, the next ones
// become "通知（2）", "通知（3）" …. Stems that differ only in the case of their letters
// (Latin with or without accents, full-width Latin, Greek, Cyrillic) count as equal, since
// they name the same file on Windows.
class BatchNamer {
 public:
  std::string unique(const std::string& stem);

 private:
  std::unordered_map<std::string, int> next_;  // case-folded stem → next number to try
};

}  // namespace kestrin
