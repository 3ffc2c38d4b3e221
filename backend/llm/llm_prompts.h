// llm_prompts.h — the two prompt texts of a field-extraction request.
#pragma once
#include <string>
#include <vector>

namespace kestrin {

// extractPrompts is the system text and the user text of one extraction request.
struct extractPrompts {
  std::string System;
  std::string User;
};

// buildExtractPrompts returns the prompts for the template named templateName: the system
// configuration's system prompt and the template's user prompt, or the built-in texts where
// those are blank. In the user prompt {{FIELDS}} becomes the field names joined with "、",
// {{FIELDS_TEMPLATE}} one "name：" line per field and {{DOCUMENT}} the document text, in one
// pass, so placeholders inside the inserted texts stay as they are.
extractPrompts buildExtractPrompts(const std::string& templateName,
                                   const std::vector<std::string>& fields,
                                   const std::string& document);

}  // namespace kestrin
