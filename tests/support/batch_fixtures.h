// batch_fixtures.h — what the batch tests share: the rows of a few letters as CSV text, and
// reading back what a batch left in its folder.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::test {

// letterRowsCSV is a spreadsheet for the letter template 02.函件 in UTF-8 with CRLF line
// ends: a column that is no field (备注), a body with a line break inside its cell, a title
// with a character that file names cannot hold, a repeated title and a row without a title.
std::string letterRowsCSV();

// gb18030 encodes UTF-8 text as Excel on Chinese Windows saves a CSV ("" when it cannot).
std::string gb18030(const std::string& utf8);

// documentXml returns word/document.xml of the .docx at path, or "" when it cannot be read;
// documentXmlOf does the same for a .docx held in memory.
std::string documentXml(const std::string& docx);
std::string documentXmlOf(std::string_view docx);

// fileNames lists the names of the entries of dir, hidden ones included, sorted.
std::vector<std::string> fileNames(const std::string& dir);

}  // namespace kestrin::test
