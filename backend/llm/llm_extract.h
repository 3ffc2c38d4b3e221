// llm_extract.h — asks the model for the fields of one template and reads its reply.
#pragma once
#include <string>
#include <vector>

#include "backend/base/error.h"
#include "backend/llm/llm_settings.h"
#include "backend/templates/fields.h"

namespace kestrin {

// extractViaLLM sends the document with the template's prompts to the model chosen by
// resolveLLMEndpoint for the request and returns the field values of its reply, read as
// "name：value" lines or else as JSON, every value cleaned and the body field "正文" restored
// from the document's own lines. It fails with the missing-settings message, the errors of
// the chat exchange, or those of the JSON reading when the reply holds no field lines.
Error extractViaLLM(const LLMRequest& request, const std::string& templateName,
                    const std::vector<std::string>& fields, const std::string& document,
                    FieldValues& out);

}  // namespace kestrin
