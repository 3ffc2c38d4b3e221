#include "backend/templates/template_add.h"

#include <string_view>

#include "backend/base/datadir.h"
#include "backend/base/embedded.h"
#include "backend/base/fsutil.h"
#include "backend/base/zipio.h"
#include "backend/templates/templates.h"

namespace kestrin {

namespace {

constexpr size_t kMaxTemplateBytes = 64u << 20;
constexpr size_t kMaxNameBytes = 200;  // well inside the file system's 255

bool isBuiltinTemplateFile(const std::string& file) {
  const std::string path = "data/fill_templates/" + file;
  for (const EmbeddedFile& f : builtinFiles())
    if (!f.isDir && path == f.path) return true;
  return false;
}

}  // namespace

Error newTemplateFor(const std::string& src, NewTemplate& out) {
  out = NewTemplate{};
  const std::string name = baseName(src);
  if (lowerExtension(name) != ".docx") return Error::New("只有 .docx 文件可以添加为模板");
  std::string id = name.substr(0, name.size() - 5);
  if (id.empty() || id.front() == '.' || name.size() > kMaxNameBytes ||
      id.find_first_of(std::string_view("\\\0\r\n", 4)) != std::string::npos)
    return Error::New("文件名不能用作模板名称: " + name);
  out.id = id;
  out.file = id + ".docx";
  if (isBuiltinTemplateFile(out.file))
    return Error::New("「" + id + "」是内置模板的名称，请将文件改名后再添加");
  const std::string dir = fillTemplatesDir();
  out.exists = !dir.empty() && pathExists(joinPath(dir, out.file));
  return {};
}

Error AddFillTemplate(const std::string& src, bool replace, NewTemplate& out, bool& existed) {
  existed = false;
  if (Error err = newTemplateFor(src, out)) return err;
  std::string bytes;
  if (Error err = readRegularFile(src, bytes, kMaxTemplateBytes)) return err;
  // A file that Word would not open is no template: the main part must be there and readable.
  ZipArchive zip;
  if (Error err = openZipBytes(bytes, zip))
    return Error::Wrap("不是有效的 Word 文档 (.docx)", err);
  const int64_t main = zipEntryIndex(zip, "word/document.xml");
  if (main < 0) return Error::New("不是有效的 Word 文档 (.docx): 缺少正文部分");
  if (Error err = zipCheckEntry(zip, main)) return Error::Wrap("不是有效的 Word 文档 (.docx)", err);

  std::string dir = fillTemplatesDir();
  if (dir.empty()) {
    // No data folder yet: the user's own one is made for it.
    const std::string data = userDataDir();
    if (data.empty()) return Error::New("找不到数据文件夹，无法保存模板");
    if (Error err = makeDirs(data)) return err;
    dir = joinPath(data, "fill_templates");
  }
  if (Error err = writeFileIntoFolder(dir, out.file, bytes, replace, existed)) {
    if (existed) return Error::New("模板「" + out.id + "」已存在");
    return Error::Wrap("保存模板失败", err);
  }
  out.exists = false;
  loadFillTemplates();
  return {};
}

}  // namespace kestrin
