// template_fields.h — finding the placeholders of a template and the fields they stand for.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"

namespace kestrin {

// isFilledPart reports whether the archive entry is one of the parts that hold placeholders
// and are filled: the main document, the headers and the footers.
bool isFilledPart(std::string_view entryName);

// extractTemplateTokens stores in out the distinct placeholder tokens ("{{标题}}",
// "{{附件::0}}", braces included) of the .docx at path, in order of first appearance. It
// fails only when the archive cannot be opened; unreadable parts are skipped.
Error extractTemplateTokens(const std::string& path, std::vector<std::string>& out);

// tokensInPart appends to out the tokens of one part's XML that are not yet in it, in order.
void tokensInPart(std::string_view xml, std::vector<std::string>& out);

// baseFieldNames returns the distinct field names of the tokens ("{{附件::1}}" gives 附件),
// in order of first appearance.
std::vector<std::string> baseFieldNames(const std::vector<std::string>& tokens);

// GetTemplateFields stores in out the fields of the catalogue template with this ID, in the
// order of their first placeholders. It fails with "未找到模板: ID" or the archive's error.
Error GetTemplateFields(const std::string& templateID, std::vector<std::string>& out);

}  // namespace kestrin
