#include "backend/ofd/ofd_xml.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "backend/base/log.h"
#include "backend/base/textutil.h"

namespace kestrin::ofd {

std::string num(double v) {
  if (!std::isfinite(v)) v = 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

double r3(double v) { return std::round(v * 1000) / 1000; }

std::string boundary(const Box& b) {
  return num(b.x0) + " " + num(b.y0) + " " + num(b.x1 - b.x0) + " " + num(b.y1 - b.y0);
}

bool plainChar(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return false;
  if (c >= 0xD800 && c < 0xE000) return false;
  if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE || c > 0x10FFFF) return false;
  return true;
}

void appendEscaped(std::string& s, char32_t c) {
  switch (c) {
    case '&': s += "&amp;"; break;
    case '<': s += "&lt;"; break;
    case '>': s += "&gt;"; break;
    case '"': s += "&quot;"; break;
    default: appendRune(s, c);
  }
}

std::string escaped(std::string_view utf8) {
  std::string s;
  s.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    i += decodeRune(utf8, i, c);
    if (plainChar(c)) appendEscaped(s, c);
  }
  return s;
}

Error checkPart(const std::string& name, const std::string& xml) {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
  std::string problem = "部件 " + name + " 不是正确的 XML";
  if (xml.size() > size_t(INT32_MAX)) return Error::New(problem + "（过大）");
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(xmlNewParserCtxt(),
                                                                  xmlFreeParserCtxt);
  if (!ctxt) return Error::New("内存不足");
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt.get(), xml.data(), int(xml.size()), name.c_str(), nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  bool ok = doc && ctxt->wellFormed && ctxt->nsWellFormed;
  if (doc) xmlFreeDoc(doc);
  if (ok) return {};
  const xmlError* e = xmlCtxtGetLastError(ctxt.get());
  std::string detail = e && e->message ? e->message : "";
  while (!detail.empty() && detail.back() == '\n') detail.pop_back();
  logLine("[ofd] " + name + ": " + detail);
  if (e && e->line > 0) problem += "（第 " + std::to_string(e->line) + " 行）";
  return Error::New(problem);
}

std::string colorElement(const char* name, const RGB& c) {
  std::string s = std::string("<ofd:") + name + " Value=\"" + std::to_string(c.r) + " " +
                  std::to_string(c.g) + " " + std::to_string(c.b) + "\"";
  if (c.a != 255) s += " Alpha=\"" + std::to_string(c.a) + "\"";
  return s + "/>";
}

}  // namespace kestrin::ofd
