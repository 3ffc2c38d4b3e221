#include "backend/office/docpages.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "backend/base/fsutil.h"

#include "backend/base/zipio.h"
#include "backend/office/office_linux.h"
#include "backend/office/office_text.h"
#include "backend/office/pdfpages.h"
#include "backend/office/wordcom.h"

namespace kestrin {

Error RenderDocxPagePNGs(const std::string& docxPath, const std::string& dir,
                         std::vector<std::string>* pages) {
  OfficeCall call;
  std::string docx;
  if (Error err = readOfficeSource(docxPath, docx)) return Error::Wrap("打开文档失败", err);
  // Anything that is no archive would be laid out as plain text, its bytes for letters.
  ZipArchive archive;
  if (Error err = openZipBytes(docx, archive)) return Error::Wrap("打开文档失败", err);
  OfficeTask task;
  task.input = docx;
  task.inputExt = "docx";
  task.format = "pdf";
  task.acceptRevisions = true;
  task.timeoutWhat = "渲染";
  std::string pdf;
  OfficeResult r = officeRun(task, pdf);
  switch (r.failed) {
    case OfficeStep::None: break;
    case OfficeStep::Start: return officeStartError(r.cause);
    case OfficeStep::Open: return Error::Wrap("打开文档失败", r.cause);
    case OfficeStep::Save: return Error::Wrap(officeText::kExportPDFFailed, r.cause);
    case OfficeStep::TimedOut: return r.cause;
  }
  std::vector<std::string> written;
  Error err = writePDFPagePNGs(pdf, dir, written);
  if (pages) pages->insert(pages->end(), written.begin(), written.end());
  return err;
}

namespace {

// isPageFile reports a name as the page files are named: "page-", digits, ".png".
bool isPageFile(const std::string& name) {
  if (name.size() < 10 || name.rfind("page-", 0) != 0 ||
      name.compare(name.size() - 4, 4, ".png") != 0)
    return false;
  for (size_t i = 5; i + 4 < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

}  // namespace

Error replacePageFiles(const std::string& dir, const std::vector<std::string>& pages,
                       std::vector<std::string>& paths) {
  paths.clear();
  RemoveOnExit staging;
  if (Error err = makeTempDirIn(dir, ".ks-pages-", staging.path)) return err;
  std::vector<std::string> names;
  for (size_t i = 0; i < pages.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%03zu.png", i + 1);
    names.push_back(name);
    if (Error err = writeFileAtomic(joinPath(staging.path, name), pages[i], 0644)) return err;
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (isPageFile(name)) std::filesystem::remove(entry.path(), ec);
  }
  for (const std::string& name : names) {
    std::string target = joinPath(dir, name);
    if (::rename(joinPath(staging.path, name).c_str(), target.c_str()) != 0)
      return systemError("写入文件 " + target + " 失败", errno);
    paths.push_back(target);
  }
  return {};
}

}  // namespace kestrin
