#include "backend/office/template_pdf.h"

#include "backend/base/zipio.h"
#include "backend/office/wordcom.h"
#include "backend/templates/fill.h"

namespace kestrin {

Error LayoutTemplatePDF(const std::string& templatePath, FieldValues& values, bool preview,
                        TemplateLayout& out) {
  OfficeCall call;
  out = TemplateLayout();
  ZipArchive tmpl;
  Error err = openZip(templatePath, tmpl);
  if (!err) err = fillTemplateArchive(tmpl, values, preview, out.docx);
  if (err) return Error::Wrap("填充失败", err);
  out.filled = true;
  return docxBytesToPDF(out.docx, preview ? "渲染" : "导出", out.pdf, &out.timedOut);
}

}  // namespace kestrin
