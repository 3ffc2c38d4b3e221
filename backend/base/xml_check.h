// xml_check.h — whether a document part is well-formed XML, as a word processor that opens it
// requires: one root element, matching tags, quoted and unique attributes, declared namespace
// prefixes, valid character and entity references, valid UTF-8 with XML's characters only.
#pragma once
#include <string_view>

#include "backend/base/error.h"

namespace kestrin {

// checkWellFormedXML returns success when xml is well-formed, otherwise an error naming the
// first problem and its byte offset ("第 120 字节: 结束标签 </w:r> 与 <w:t> 不匹配"). A document
// type declaration counts as a problem: word processors refuse parts that carry one.
Error checkWellFormedXML(std::string_view xml);

}  // namespace kestrin
