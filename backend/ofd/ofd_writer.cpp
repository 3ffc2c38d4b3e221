#include "backend/ofd/ofd_writer.h"

#include <poppler/PDFDoc.h>
#include <poppler/Stream.h>
#include <poppler/cpp/poppler-document.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include <openssl/rand.h>

#include "backend/base/zipio.h"
#include "backend/ofd/ofd_device.h"
#include "backend/ofd/ofd_xml.h"

namespace kestrin {
namespace {

using ofd::escaped;
using ofd::kNS;
using ofd::num;

// localDate writes t as the local date "YYYY-MM-DD".
std::string localDate(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string docID() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    auto n = uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    for (int i = 0; i < 16; ++i) b[i] = uint8_t(n >> ((i % 8) * 8));
  }
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s.push_back(hex[c >> 4]);
    s.push_back(hex[c & 15]);
  }
  return s;
}

}  // namespace

Error PdfToOfd(const std::string& pdf, const OfdInfo& info, std::string& ofd,
               const OfdLimits& limits) {
  ofd.clear();
  if (pdf.empty() || pdf.size() > size_t(INT32_MAX)) return Error::New("PDF 无法读取");
  // The C++ interface's document keeps poppler's global settings alive while the core
  // interface below uses them.
  std::unique_ptr<poppler::document> keeper(
      poppler::document::load_from_raw_data(pdf.data(), int(pdf.size())));
  if (!keeper) return Error::New("PDF 无法读取");
  auto doc = std::make_unique<PDFDoc>(
      new MemStream(pdf.data(), 0, Goffset(pdf.size()), Object(objNull)));
  if (!doc->isOk()) return Error::New("PDF 无法读取");
  int pages = doc->getNumPages();
  if (pages <= 0) return Error::New("PDF 没有页面");
  if (pages > limits.maxPages)
    return Error::New("页数超过上限 (" + std::to_string(limits.maxPages) + ")");

  // The export's time: the package's creation date and that of its fonts.
  const std::time_t now = std::time(nullptr);
  ofd::OfdDev dev(limits, pdf);
  int csID = dev.newID();
  std::vector<ofd::PackageEntry> entries;
  std::string pagesXML;
  double docW = 0, docH = 0;
  for (int i = 0; i < pages; ++i) {
    dev.beginPage(i, doc->getXRef());
    doc->displayPage(&dev, i + 1, 72, 72, 0, /*useMediaBox=*/true, /*crop=*/false,
                     /*printing=*/true, ofd::abortCheck, &dev);
    if (dev.aborted()) return dev.error;
    if (i == 0) {
      docW = dev.pageW();
      docH = dev.pageH();
    }
    std::string dir = "Pages/Page_" + std::to_string(i) + "/Content.xml";
    pagesXML += "<ofd:Page ID=\"" + std::to_string(dev.pageID()) + "\" BaseLoc=\"" + dir + "\"/>";
    entries.push_back({"Doc_0/" + dir, dev.pageXML(docW, docH), 8});
  }

  std::string fonts;
  if (Error err = dev.writeFonts(fonts, entries, int64_t(now))) return err;
  std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  std::string ns = std::string(" xmlns:ofd=\"") + kNS + "\"";
  std::string publicRes = head + "<ofd:Res" + ns + " BaseLoc=\"Res\"><ofd:ColorSpaces>" +
                          "<ofd:ColorSpace ID=\"" + std::to_string(csID) +
                          "\" Type=\"RGB\" BitsPerComponent=\"8\"/></ofd:ColorSpaces>";
  if (!fonts.empty()) publicRes += "<ofd:Fonts>" + fonts + "</ofd:Fonts>";
  publicRes += "</ofd:Res>\n";
  bool media = !dev.mediaXML().empty();

  std::string document = head + "<ofd:Document" + ns + "><ofd:CommonData><ofd:MaxUnitID>" +
                         std::to_string(dev.maxID()) + "</ofd:MaxUnitID><ofd:PageArea>" +
                         "<ofd:PhysicalBox>0 0 " + num(docW) + " " + num(docH) +
                         "</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes.xml" +
                         "</ofd:PublicRes>" +
                         (media ? "<ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes>" : "") +
                         "<ofd:DefaultCS>" + std::to_string(csID) +
                         "</ofd:DefaultCS></ofd:CommonData><ofd:Pages>" + pagesXML +
                         "</ofd:Pages></ofd:Document>\n";
  std::string title = escaped(info.title);
  std::string version = escaped(info.creatorVersion);
  std::string ofdXML =
      head + "<ofd:OFD" + ns + " Version=\"1.0\" DocType=\"OFD\"><ofd:DocBody><ofd:DocInfo>" +
      "<ofd:DocID>" + docID() + "</ofd:DocID>" +
      (title.empty() ? "" : "<ofd:Title>" + title + "</ofd:Title>") + "<ofd:CreationDate>" +
      (info.creationDate.empty() ? localDate(now) : escaped(info.creationDate)) +
      "</ofd:CreationDate><ofd:Creator>" + escaped(info.creator) + "</ofd:Creator>" +
      (version.empty() ? "" : "<ofd:CreatorVersion>" + version + "</ofd:CreatorVersion>") +
      "</ofd:DocInfo><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>\n";

  std::vector<ofd::PackageEntry> parts;
  parts.push_back({"OFD.xml", std::move(ofdXML), 8});
  parts.push_back({"Doc_0/Document.xml", std::move(document), 8});
  parts.push_back({"Doc_0/PublicRes.xml", std::move(publicRes), 8});
  if (media)
    parts.push_back({"Doc_0/DocumentRes.xml",
                     head + "<ofd:Res" + ns + " BaseLoc=\"Res\"><ofd:MultiMedias>" +
                         dev.mediaXML() + "</ofd:MultiMedias></ofd:Res>\n",
                     8});
  for (ofd::PackageEntry& e : entries) parts.push_back(std::move(e));
  for (ofd::PackageEntry& e : dev.imageEntries()) parts.push_back(std::move(e));
  // No package is written whose XML a reader could not parse.
  for (const ofd::PackageEntry& e : parts)
    if (e.name.ends_with(".xml"))
      if (Error err = ofd::checkPart(e.name, e.bytes)) return err;

  ZipWriter zw;
  if (Error err = openZipWriter(zw)) return Error::Wrap("OFD 包无法写出", err);
  Error err;
  for (ofd::PackageEntry& e : parts)
    if (!err) err = zipAddEntry(zw, e.name, std::move(e.bytes), e.method);
  if (!err) err = finishZip(zw, ofd);
  if (err) {
    ofd.clear();
    return Error::Wrap("OFD 包无法写出", err);
  }
  return {};
}

}  // namespace kestrin
