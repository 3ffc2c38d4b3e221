#include "backend/templates/templates.h"

#include <re2/re2.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "backend/base/datadir.h"
#include "backend/base/fsutil.h"

namespace kestrin {

namespace {
// The catalogue is rebuilt when the user adds a template while background tasks read it.
std::mutex catalogueMu;
std::vector<TemplateEntry>& catalogue() {
  static std::vector<TemplateEntry> list;
  return list;
}
}  // namespace

void loadFillTemplates() {
  std::vector<TemplateEntry> list;
  std::error_code ec;
  const std::string dir = fillTemplatesDir();
  std::filesystem::directory_iterator it;
  if (!dir.empty()) it = std::filesystem::directory_iterator(dir, ec);
  static const RE2 docxName(R"(^(.*?)\.docx$)");
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code dirEc;
    if (it->is_directory(dirEc)) continue;
    std::string name = it->path().filename().string();
    std::string id;
    if (RE2::FullMatch(name, docxName, &id)) list.push_back({id, id, name});
  }
  std::sort(list.begin(), list.end(),
            [](const TemplateEntry& a, const TemplateEntry& b) { return a.File < b.File; });
  std::lock_guard<std::mutex> lock(catalogueMu);
  catalogue() = std::move(list);
}

std::vector<TemplateEntry> fillTemplates() {
  std::lock_guard<std::mutex> lock(catalogueMu);
  return catalogue();
}

Error resolveFillTemplateFile(const std::string& id, std::string& path) {
  std::lock_guard<std::mutex> lock(catalogueMu);
  for (const TemplateEntry& e : catalogue()) {
    if (e.ID == id) {
      path = joinPath(fillTemplatesDir(), e.File);
      return {};
    }
  }
  return Error::New("未找到模板: " + id);
}

const std::map<std::string, std::string>& docNumberFormats() {
  static const std::map<std::string, std::string> formats = {
      {"01.报告请示", "机构简称〔{Y}〕××号"},
      {"02.函件", "机构简称函〔{Y}〕××号"},
      {"03.公告通知", "机构简称〔{Y}〕××号"},
      {"04.会议纪要", "机构简称×纪〔{Y}〕××号"},
  };
  return formats;
}

}  // namespace kestrin
