#include "backend/templates/templates.h"

#include <re2/re2.h>

#include <algorithm>
#include <filesystem>

#include "backend/base/datadir.h"
#include "backend/base/fsutil.h"

namespace kestrin {

namespace {
std::vector<TemplateEntry>& catalogue() {
  static std::vector<TemplateEntry> list;
  return list;
}
}  // namespace

void loadFillTemplates() {
  auto& list = catalogue();
  list.clear();
  std::string dir = fillTemplatesDir();
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return;
  static const RE2 docxName(R"(^(.*?)\.docx$)");
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code dirEc;
    if (it->is_directory(dirEc)) continue;
    std::string name = it->path().filename().string();
    std::string id;
    if (RE2::FullMatch(name, docxName, &id)) list.push_back({id, id, name});
  }
  std::sort(list.begin(), list.end(),
            [](const TemplateEntry& a, const TemplateEntry& b) { return a.File < b.File; });
}

const std::vector<TemplateEntry>& fillTemplates() { return catalogue(); }

Error resolveFillTemplateFile(const std::string& id, std::string& path) {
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
