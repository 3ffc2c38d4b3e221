// Two ways to walk a large main part: the lenient scanner that the text reader uses, and
// libxml2's namespace-aware xmlTextReader with recovery. Both visit every element with its
// namespace and every text; the scanner additionally pays for renaming the prefixes of a
// part that binds WordprocessingML to "ns0:".
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>

#include <string>

#include "backend/base/xml_namespaces.h"
#include "backend/base/xml_scan.h"

namespace {

const std::string kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// document builds n paragraphs as Word writes them, WordprocessingML bound to prefix.
std::string document(int n, const std::string& prefix) {
  const std::string w = prefix + ":";
  std::string body;
  for (int i = 0; i < n; ++i) {
    body += "<" + w + "p " + w + "rsidR=\"00A1B2C3\"><" + w + "pPr><" + w + "spacing " + w +
            "line=\"560\" " + w + "lineRule=\"exact\"/></" + w + "pPr>";
    for (int k = 0; k < 2; ++k)
      body += "<" + w + "r><" + w + "rPr><" + w + "rFonts " + w + "ascii=\"仿宋\" " + w +
              "eastAsia=\"仿宋\"/><" + w + "sz " + w + "val=\"32\"/></" + w + "rPr><" + w +
              "t xml:space=\"preserve\">各单位要高度重视&amp;认真落实第" + std::to_string(i) +
              "段。</" + w + "t></" + w + "r>";
    body += "</" + w + "p>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><" + w + "document xmlns:" +
         prefix + "=\"" + kW + "\"><" + w + "body>" + body + "</" + w + "body></" + w + "document>";
}

// scan walks the part as the text reader does: names compared, text of w:t collected.
size_t scan(std::string_view xml) {
  kestrin::XmlToken t;
  size_t pos = 0, text = 0, elements = 0;
  bool inText = false;
  while (kestrin::nextXmlToken(xml, pos, t)) {
    if (inText) text += t.begin - pos;
    pos = t.end;
    if (t.kind == kestrin::XmlMarkup::startTag) {
      ++elements;
      inText = t.name == "w:t";
    } else if (t.kind == kestrin::XmlMarkup::endTag) {
      inText = false;
    } else if (t.kind == kestrin::XmlMarkup::emptyTag) {
      ++elements;
    }
  }
  return text + elements;
}

// BM_Scanner's second argument is 1 for a part under "ns0:", which is renamed first.
void BM_Scanner(benchmark::State& state) {
  std::string xml = document(int(state.range(0)), state.range(1) ? "ns0" : "w");
  for (auto _ : state) {
    std::string_view part = xml;
    std::string renamed;
    if (!kestrin::hasUsualPrefixes(part)) part = renamed = kestrin::withUsualPrefixes(part);
    benchmark::DoNotOptimize(scan(part));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_Scanner)->Args({20000, 0})->Args({20000, 1})->Unit(benchmark::kMillisecond);

void BM_LibxmlTextReader(benchmark::State& state) {
  std::string xml = document(int(state.range(0)), "ns0");
  const xmlChar* wordNs = reinterpret_cast<const xmlChar*>(kW.c_str());
  for (auto _ : state) {
    xmlTextReaderPtr r = xmlReaderForMemory(xml.data(), int(xml.size()), nullptr, nullptr,
                                            XML_PARSE_RECOVER | XML_PARSE_NONET |
                                                XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    size_t text = 0, elements = 0;
    bool inText = false;
    while (xmlTextReaderRead(r) == 1) {
      int type = xmlTextReaderNodeType(r);
      if (type == XML_READER_TYPE_ELEMENT) {
        ++elements;
        const xmlChar* ns = xmlTextReaderConstNamespaceUri(r);
        const xmlChar* local = xmlTextReaderConstLocalName(r);
        inText = ns && xmlStrEqual(ns, wordNs) && xmlStrEqual(local, BAD_CAST "t");
      } else if (type == XML_READER_TYPE_END_ELEMENT) {
        inText = false;
      } else if (inText && (type == XML_READER_TYPE_TEXT ||
                            type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE)) {
        text += size_t(xmlStrlen(xmlTextReaderConstValue(r)));
      }
    }
    xmlFreeTextReader(r);
    benchmark::DoNotOptimize(text + elements);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_LibxmlTextReader)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
