// template_pdf.h — a template filled in memory and laid out by the office engine: the one step
// that the preview, the PDF export and whatever measures the layout share.
#pragma once
#include <string>

#include "backend/base/error.h"
#include "backend/templates/fields.h"

namespace kestrin {

// TemplateLayout is what LayoutTemplatePDF produced: the filled document and its PDF, whether
// the fill succeeded (a failure after it is the layout's), and whether the layout ran out of
// time.
struct TemplateLayout {
  std::string docx;
  std::string pdf;
  bool filled = false;
  bool timedOut = false;
};

// LayoutTemplatePDF fills the template at templatePath with values (preview mode when preview
// is set; values gain the fill engine's empty entries) without touching the disk, and has the
// office engine lay the filled document out as PDF. It fails with "填充失败: …", with the
// engine's message as docxBytesToPDF gives it, or, after 120 s, with "渲染超时(2m0s)，…"
// (preview) or "导出超时(2m0s)，…" (export).
Error LayoutTemplatePDF(const std::string& templatePath, FieldValues& values, bool preview,
                        TemplateLayout& out);

}  // namespace kestrin
