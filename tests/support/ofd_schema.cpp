#include "tests/support/ofd_schema.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <memory>
#include <mutex>
#include <vector>

#include "backend/base/fsutil.h"
#include "backend/base/zipio.h"
#include "tests/support/xmlcheck.h"

namespace kestrin::test {

namespace {

constexpr const char* kNS = "http://www.ofdspec.org/2016";

// The schema file of each root element of an OFD package's parts.
const std::map<std::string, std::string>& schemaFiles() {
  static const std::map<std::string, std::string> files = {
      {"OFD", "OFD.xsd"},           {"Document", "Document.xsd"},
      {"Res", "Res.xsd"},           {"Page", "Page.xsd"},
      {"Signatures", "Signatures.xsd"}, {"Signature", "Signature.xsd"},
      {"Annotations", "Annotations.xsd"}, {"PageAnnot", "Annotation.xsd"},
      {"Attachments", "Attachments.xsd"}, {"CustomTags", "CustomTags.xsd"},
      {"Extensions", "Extensions.xsd"}, {"DocVersion", "Version.xsd"},
  };
  return files;
}

void collect(void* data, const xmlError* e) {
  auto* out = static_cast<std::vector<std::string>*>(data);
  if (!e || out->size() >= 5) return;
  std::string m = e->message ? e->message : "error";
  while (!m.empty() && m.back() == '\n') m.pop_back();
  if (e->line > 0) m += " (line " + std::to_string(e->line) + ")";
  out->push_back(m);
}

// The compiled schemas, each read once per test program.
struct Schemas {
  std::mutex mu;
  std::map<std::string, xmlSchemaPtr> byRoot;
  std::map<std::string, std::string> failure;
};

Schemas& schemas() {
  static Schemas* s = new Schemas;  // kept to the end: tests may validate from any thread
  return *s;
}

// schemaFor returns the compiled schema of a root element, or nullptr with problem set.
xmlSchemaPtr schemaFor(const std::string& root, std::string& problem) {
  auto file = schemaFiles().find(root);
  if (file == schemaFiles().end()) {
    problem = "no OFD schema has the root element " + root;
    return nullptr;
  }
  Schemas& s = schemas();
  std::lock_guard<std::mutex> lock(s.mu);
  if (auto it = s.byRoot.find(root); it != s.byRoot.end()) return it->second;
  if (auto it = s.failure.find(root); it != s.failure.end()) {
    problem = it->second;
    return nullptr;
  }
  const std::string path =
      std::string(KESTRIN_SOURCE_DIR) + "/tests/fixtures/ofd_schema/" + file->second;
  std::vector<std::string> errors;
  xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(path.c_str());
  xmlSchemaPtr schema = nullptr;
  if (pc) {
    xmlSchemaSetParserStructuredErrors(pc, reinterpret_cast<xmlStructuredErrorFunc>(collect),
                                       &errors);
    schema = xmlSchemaParse(pc);
    xmlSchemaFreeParserCtxt(pc);
  }
  if (!schema) {
    problem = "schema " + file->second + " does not load: " +
              (errors.empty() ? std::string("no parser") : errors.front());
    s.failure[root] = problem;
    return nullptr;
  }
  s.byRoot[root] = schema;
  return schema;
}

// partProblem parses one part and validates it against the schema of its root element.
std::string partProblem(const std::string& xml) {
  std::string problem;
  xmlDocPtr doc = parseXML(xml, problem);
  if (!doc) return "not well-formed: " + problem;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  std::string name = root ? reinterpret_cast<const char*>(root->name) : "";
  if (!root || !root->ns || std::string(reinterpret_cast<const char*>(root->ns->href)) != kNS) {
    xmlFreeDoc(doc);
    return "the root element " + name + " is not in the OFD namespace";
  }
  if (xmlSchemaPtr schema = schemaFor(name, problem)) {
    std::vector<std::string> errors;
    xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(vc, reinterpret_cast<xmlStructuredErrorFunc>(collect),
                                      &errors);
    int rc = xmlSchemaValidateDoc(vc, doc);
    xmlSchemaFreeValidCtxt(vc);
    if (rc != 0) {
      problem = "breaks " + schemaFiles().at(name) + ":";
      for (const std::string& e : errors) problem += " " + e + ";";
      if (errors.empty()) problem += " (validation failed)";
    }
  }
  xmlFreeDoc(doc);
  return problem;
}

}  // namespace

std::string ofdPartsSchemaProblems(const std::map<std::string, std::string>& parts) {
  std::string out;
  if (!parts.count("OFD.xml")) out += "OFD.xml: missing\n";
  for (const auto& [name, xml] : parts)
    if (std::string p = partProblem(xml); !p.empty()) out += name + ": " + p + "\n";
  return out;
}

std::string ofdSchemaProblems(const std::string& ofd) {
  ZipArchive zip;
  if (Error err = openZipBytes(ofd, zip)) return "not a ZIP archive: " + err.message();
  std::map<std::string, std::string> parts;
  for (int64_t i = 0; i < zipEntryCount(zip); ++i) {
    ZipEntryInfo info;
    if (Error err = zipEntryInfo(zip, i, info)) return err.message();
    if (!info.name.ends_with(".xml")) continue;
    std::string xml;
    if (Error err = readZipEntry(zip, i, xml)) return info.name + ": " + err.message();
    parts[info.name] = std::move(xml);
  }
  return ofdPartsSchemaProblems(parts);
}

std::string ofdFileSchemaProblems(const std::string& path) {
  std::string bytes;
  if (Error err = readFile(path, bytes)) return path + ": " + err.message();
  return ofdSchemaProblems(bytes);
}

}  // namespace kestrin::test
