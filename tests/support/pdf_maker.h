// pdf_maker.h — small PDF documents written by hand for tests of the PDF readers.
#pragma once
#include <string>
#include <vector>

namespace kestrin::test {

// PageSpec is one page of a test PDF.
struct PageSpec {
  std::string mediaBox;  // "0 0 595.276 841.89"
  int rotate = 0;
  std::string content;   // page content stream; Helvetica is there as font F1
};

// makePDF writes a small PDF with one page per entry and a correct cross-reference table.
std::string makePDF(const std::vector<PageSpec>& pages);

// pdfFromObjects writes a PDF whose objects are numbered from 1 in the order given, with a
// correct cross-reference table; root is the number of the catalogue.
std::string pdfFromObjects(const std::vector<std::string>& objects, int root);

}  // namespace kestrin::test
