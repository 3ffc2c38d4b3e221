#include "tests/support/xmlcheck.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include "backend/zipio.h"

namespace kestrin::test {

std::string xmlProblem(const std::string& xml) {
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return "libxml2: no parser context";
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, xml.data(), int(xml.size()), "part.xml", nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  std::string problem;
  if (!doc || !ctxt->wellFormed || !ctxt->nsWellFormed) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    problem = e && e->message ? e->message : "not well-formed";
    while (!problem.empty() && problem.back() == '\n') problem.pop_back();
    if (e) problem += " (line " + std::to_string(e->line) + ")";
  }
  if (doc) xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  return problem;
}

std::string docxXmlProblems(const std::string& path) {
  ZipArchive zip;
  if (Error err = openZip(path, zip)) return err.message();
  std::string out;
  for (int64_t i = 0; i < zipEntryCount(zip); ++i) {
    ZipEntryInfo info;
    if (Error err = zipEntryInfo(zip, i, info)) return err.message();
    if (!info.name.ends_with(".xml") && !info.name.ends_with(".rels")) continue;
    std::string xml;
    if (Error err = readZipEntry(zip, i, xml)) return info.name + ": " + err.message();
    if (std::string p = xmlProblem(xml); !p.empty()) out += info.name + ": " + p + "\n";
  }
  return out;
}

}  // namespace kestrin::test
