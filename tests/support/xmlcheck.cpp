#include "tests/support/xmlcheck.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include "backend/base/zipio.h"

namespace kestrin::test {

xmlDocPtr parseXML(const std::string& xml, std::string& problem) {
  problem.clear();
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    problem = "libxml2: no parser context";
    return nullptr;
  }
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, xml.data(), int(xml.size()), "part.xml", nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc || !ctxt->wellFormed || !ctxt->nsWellFormed) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    problem = e && e->message ? e->message : "not well-formed";
    while (!problem.empty() && problem.back() == '\n') problem.pop_back();
    if (e) problem += " (line " + std::to_string(e->line) + ")";
    if (doc) xmlFreeDoc(doc);
    doc = nullptr;
  }
  xmlFreeParserCtxt(ctxt);
  return doc;
}

std::string xmlProblem(const std::string& xml) {
  std::string problem;
  if (xmlDocPtr doc = parseXML(xml, problem)) xmlFreeDoc(doc);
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

namespace {

const char kWordNs[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

bool isWord(const xmlNode* n, const char* name) {
  return n->type == XML_ELEMENT_NODE && n->ns && xmlStrEqual(n->ns->href, BAD_CAST kWordNs) &&
         xmlStrEqual(n->name, BAD_CAST name);
}

void appendTexts(const xmlNode* n, std::string& out) {
  for (const xmlNode* c = n->children; c; c = c->next) {
    if (isWord(c, "t")) {
      xmlChar* s = xmlNodeGetContent(c);
      if (s) out += reinterpret_cast<const char*>(s);
      xmlFree(s);
    } else {
      appendTexts(c, out);
    }
  }
}

void collectParagraphs(const xmlNode* n, std::vector<std::string>& out) {
  for (const xmlNode* c = n->children; c; c = c->next) {
    if (isWord(c, "p")) {
      std::string text;
      appendTexts(c, text);
      out.push_back(text);
    } else {
      collectParagraphs(c, out);
    }
  }
}

}  // namespace

std::vector<std::string> paragraphTexts(const std::string& xml) {
  std::vector<std::string> out;
  xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), "part.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return out;
  collectParagraphs(reinterpret_cast<const xmlNode*>(doc), out);
  xmlFreeDoc(doc);
  return out;
}

}  // namespace kestrin::test
