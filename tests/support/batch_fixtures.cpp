#include "tests/support/batch_fixtures.h"

#include <algorithm>
#include <filesystem>

#include <iconv.h>

#include "backend/base/zipio.h"

namespace kestrin::test {

std::string letterRowsCSV() {
  return "标题,主送机关,正文,备注,成文日期\r\n"
         "关于商请协助检查的函,某市交通运输局,\"现商请贵局派员参加检查组。\r\n请于月底前报送名单。\",甲,2026年3月1日\r\n"
         "关于报送统计/数据的函,某市统计局,请按时报送。,,2026年3月2日\r\n"
         "关于商请协助检查的函,某市住建局,现商请贵局派员参加。,乙,2026年3月3日\r\n"
         ",某市财政局,无标题的函。,,2026年3月4日\r\n";
}

std::string gb18030(const std::string& utf8) {
  iconv_t cd = iconv_open("GB18030", "UTF-8");
  if (cd == iconv_t(-1)) return "";
  std::string out(utf8.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size(), outLeft = out.size();
  char* dst = out.data();
  size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  if (r == size_t(-1)) return "";
  out.resize(out.size() - outLeft);
  return out;
}

namespace {

std::string documentPart(const ZipArchive& zip) {
  std::string xml;
  int64_t i = zipEntryIndex(zip, "word/document.xml");
  if (i < 0 || readZipEntry(zip, i, xml)) return "";
  return xml;
}

}  // namespace

std::string documentXml(const std::string& docx) {
  ZipArchive zip;
  if (openZip(docx, zip)) return "";
  return documentPart(zip);
}

std::string documentXmlOf(std::string_view docx) {
  ZipArchive zip;
  if (openZipBytes(docx, zip)) return "";
  return documentPart(zip);
}

std::vector<std::string> fileNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kestrin::test
