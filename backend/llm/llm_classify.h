// llm_classify.h — asks the model which kind of official document a text is.
#pragma once
#include <string>
#include <vector>

#include "backend/base/error.h"
#include "backend/llm/llm_settings.h"

namespace kestrin {

// documentTypes returns the four document types in order of preference: "报告请示", "函件",
// "公告通知", "会议纪要".
const std::vector<std::string>& documentTypes();

// detectDocumentType classifies text with one model request and stores in type the first
// document type, in documentTypes order, that the reply contains, or "未知" when it contains
// none. It fails with the missing-settings message or the errors of the chat exchange.
Error detectDocumentType(const LLMRequest& request, const std::string& text, std::string& type);

}  // namespace kestrin
