#include "backend/service.h"

#include "backend/base/fsutil.h"
#include "backend/llm/llm_config.h"
#include "backend/office/template_pdf.h"
#include "backend/templates/field_defaults.h"
#include "backend/templates/fill.h"
#include "backend/templates/templates.h"

namespace kestrin {

void Init() {
  loadFillTemplates();
  loadLLMConfig();
}

Error FillAndExport(const std::string& templateID, FieldValues& values,
                    const std::string& outPath, bool preview) {
  std::string templatePath;
  if (Error err = resolveFillTemplateFile(templateID, templatePath)) return err;
  RemoveOnExit tmp;
  if (Error err = makeTempDir("ks-export-", tmp.path)) return Error::Wrap("临时目录创建失败", err);
  const std::string& dir = tmp.path;

  applyFieldDefaults(templateID, values);
  std::string filled = joinPath(dir, "filled.docx");
  if (Error err = FillTemplate(templatePath, filled, values, preview))
    return Error::Wrap("填充失败", err);
  if (Error err = copyFile(filled, outPath)) return Error::Wrap("写出文件失败", err);
  return {};
}

Error ExportPDF(const std::string& templateID, FieldValues& values, std::string& pdf) {
  pdf.clear();
  std::string templatePath;
  if (Error err = resolveFillTemplateFile(templateID, templatePath)) return err;
  applyFieldDefaults(templateID, values);
  // The filled document goes to the engine from memory and the PDF comes back the same way:
  // the user's document never lies in a temporary folder.
  TemplateLayout layout;
  if (Error err = LayoutTemplatePDF(templatePath, values, /*preview=*/false, layout))
    return layout.filled ? Error::Wrap("导出 PDF 失败", err) : err;
  pdf = std::move(layout.pdf);
  return {};
}

}  // namespace kestrin
