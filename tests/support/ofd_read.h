// ofd_read.h — reading the parts of an OFD package in tests with the real XML parser.
#pragma once
#include <libxml/tree.h>

#include <string>
#include <vector>

namespace kestrin::test {

// xmlAttr is the attribute's value ("" when absent); xmlText the element's text content.
std::string xmlAttr(xmlNodePtr n, const char* name);
std::string xmlText(xmlNodePtr n);
// isElement tells whether n is an element of this local name.
bool isElement(xmlNodePtr n, const char* name);

// walkElements calls f for every element from n on, its siblings and their descendants,
// in document order.
template <class F>
void walkElements(xmlNodePtr n, const F& f) {
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    f(n);
    walkElements(n->children, f);
  }
}

// numbersIn reads the numbers of a space-separated list ("1 2.5 -3").
std::vector<double> numbersIn(const std::string& s);

// utf32Of decodes UTF-8.
std::u32string utf32Of(const std::string& s);

}  // namespace kestrin::test
