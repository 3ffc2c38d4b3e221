// xmlcheck.h — checks with a real XML parser that a document part is well-formed.
#pragma once
#include <libxml/tree.h>

#include <string>
#include <vector>

namespace kestrin::test {

// parseXML parses xml with libxml2 (no network, no messages on the terminal) and returns the
// document, or nullptr with problem set to the parser's first complaint when it is not
// well-formed with every namespace prefix declared. The caller frees the document.
xmlDocPtr parseXML(const std::string& xml, std::string& problem);

// xmlProblem parses xml with libxml2 and returns "" when it is well-formed with every
// namespace prefix declared, otherwise the parser's first complaint.
std::string xmlProblem(const std::string& xml);

// docxXmlProblems parses every .xml and .rels entry of the .docx at path and returns one line
// "entry: complaint" for each that is not well-formed ("" when all are).
std::string docxXmlProblems(const std::string& path);

// paragraphTexts parses a WordprocessingML part and returns, in document order, the text of
// each paragraph: its w:t elements joined. It returns nothing when the part does not parse.
std::vector<std::string> paragraphTexts(const std::string& xml);

}  // namespace kestrin::test
