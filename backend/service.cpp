#include "backend/service.h"

#include "backend/field_defaults.h"
#include "backend/fill.h"
#include "backend/fsutil.h"
#include "backend/llm_config.h"
#include "backend/templates.h"

namespace kestrin {

void Init() {
  loadFillTemplates();
  loadLLMConfig();
}

Error FillAndExport(const std::string& templateID, FieldValues& values,
                    const std::string& outPath, bool preview) {
  std::string templatePath;
  if (Error err = resolveFillTemplateFile(templateID, templatePath)) return err;
  std::string dir;
  if (Error err = makeTempDir("ks-export-", dir)) return Error::Wrap("临时目录创建失败", err);
  struct RemoveDir {
    const std::string& dir;
    ~RemoveDir() { removeAll(dir); }
  } cleanup{dir};

  applyFieldDefaults(templateID, values);
  std::string filled = joinPath(dir, "filled.docx");
  if (Error err = FillTemplate(templatePath, filled, values, preview))
    return Error::Wrap("填充失败", err);
  if (Error err = copyFile(filled, outPath)) return Error::Wrap("写出文件失败", err);
  return {};
}

}  // namespace kestrin
