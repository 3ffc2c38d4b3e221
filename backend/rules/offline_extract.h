// offline_extract.h — smart extraction without a model: the document's own structure read on
// this machine, with no network.
#pragma once
#include <string>
#include <string_view>

#include "backend/base/error.h"
#include "backend/llm/smart_extract.h"

namespace kestrin {

// nothingReadMessage is the error of a document from which no field of the template could be
// read.
extern const char* const nothingReadMessage;

// OfflineExtract is SmartExtract without a model: it reads the text of the document
// fileName/content, settles the template (the given templateID, or with detect and no ID the
// catalogue's first template whose name contains the type read from the title and the
// structure), reads the template's fields from the document's parts and completes them with
// the field defaults; the result's Method is "offline". It fails with "文档解析失败: …",
// "文档未提取到文本内容", "未能自动匹配模板（识别为：…），请手动选择模板",
// "未提供模板（可开启自动识别）", "未找到模板: …", "解析模板失败: …" or nothingReadMessage.
Error OfflineExtract(const std::string& fileName, std::string_view content,
                     const std::string& templateID, bool detect, SmartExtractResult& out);

}  // namespace kestrin
