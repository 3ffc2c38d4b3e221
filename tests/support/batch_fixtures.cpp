#include "tests/support/batch_fixtures.h"

#include <algorithm>
#include <filesystem>

#include "backend/base/zipio.h"

namespace kestrin::test {

std::string letterRowsCSV() {
  return "标题,主送机关,正文,备注,成文日期\r\n"
         "关于商请协助检查的函,某市交通运输局,\"现商请贵局派员参加检查组。\r\n请于月底前报送名单。\",甲,2026年3月1日\r\n"
         "关于报送统计/数据的函,某市统计局,请按时报送。,,2026年3月2日\r\n"
         "关于商请协助检查的函,某市住建局,现商请贵局派员参加。,乙,2026年3月3日\r\n"
         ",某市财政局,无标题的函。,,2026年3月4日\r\n";
}

std::string documentXml(const std::string& docx) {
  ZipArchive zip;
  std::string xml;
  if (openZip(docx, zip)) return "";
  int64_t i = zipEntryIndex(zip, "word/document.xml");
  if (i < 0 || readZipEntry(zip, i, xml)) return "";
  return xml;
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
