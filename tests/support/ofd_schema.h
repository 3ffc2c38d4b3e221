// ofd_schema.h — checks an OFD package against the XML schemas of GB/T 33190-2016 (annex A,
// tests/fixtures/ofd_schema) with libxml2. Every test that writes an OFD package checks it here.
#pragma once
#include <map>
#include <string>

namespace kestrin::test {

// ofdSchemaProblems validates every .xml entry of the OFD package held in ofd against the
// schema of its root element (OFD, Document, Res, Page, …) and returns one line
// "entry: problem" for each that is not well-formed, has a root element without a schema or
// breaks its schema; "" when the whole package is valid. A package without OFD.xml, or that is
// no ZIP archive, is a problem too.
std::string ofdSchemaProblems(const std::string& ofd);

// ofdFileSchemaProblems does the same for the package in the file at path.
std::string ofdFileSchemaProblems(const std::string& path);

// ofdPartsSchemaProblems does the same for parts given as entry name → XML text.
std::string ofdPartsSchemaProblems(const std::map<std::string, std::string>& parts);

}  // namespace kestrin::test
