#include "backend/service.h"

#include "backend/base/fsutil.h"
#include "backend/base/version.h"
#include "backend/llm/llm_config.h"
#include "backend/ofd/ofd_writer.h"
#include "backend/templates/field_defaults.h"
#include "backend/templates/fill.h"
#include "backend/templates/template_fields.h"
#include "backend/templates/templates.h"

namespace kestrin {

void Init() {
  loadFillTemplates();
  loadLLMConfig();
}

Error FillAndExport(const std::string& templateID, FieldValues& values,
                    const std::string& outPath, bool preview, bool autoBlankLines,
                    LaidOutDocument* report) {
  std::string templatePath;
  if (Error err = resolveFillTemplateFile(templateID, templatePath)) return err;
  // Only a template with blank lines and a closing block needs the engine for a .docx.
  std::vector<std::string> fields;
  if (autoBlankLines && !GetTemplateFields(templateID, fields) && autoBlankLinesApply(fields)) {
    LaidOutDocument laid;
    // The .docx itself needs no layout: when the engine cannot lay it out, the document goes
    // out with 空行 as given, and the report says why it was not computed.
    const FieldValues given = values;
    if (Error err = LayOutDocument(templateID, values, {.preview = preview, .autoBlankLines = true}, laid)) {
      values = given;
      laid = LaidOutDocument();
      laid.autoBlankSkipped = "版记自动落底未执行: " + err.message();
    }
    laid.pdf.clear();
    if (report) *report = std::move(laid);
  }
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

Error ExportPDF(const std::string& templateID, FieldValues& values, std::string& pdf,
                bool autoBlankLines, LaidOutDocument* report) {
  pdf.clear();
  // A plain export lays the document out once and reads nothing back.
  LaidOutDocument laid;
  LayoutOptions opts{.autoBlankLines = autoBlankLines,
                     .warnings = autoBlankLines || report != nullptr};
  if (Error err = LayOutDocument(templateID, values, opts, laid)) return err;
  pdf = std::move(laid.pdf);
  laid.pdf.clear();
  if (report) *report = std::move(laid);
  return {};
}

Error ExportOFD(const std::string& templateID, FieldValues& values, std::string& ofd,
                bool autoBlankLines, LaidOutDocument* report) {
  ofd.clear();
  static const std::string kOFDFailed = "导出 OFD 失败: ";
  std::string pdf;
  if (Error err = ExportPDF(templateID, values, pdf, autoBlankLines, report)) {
    static const std::string pdfFailed = "导出 PDF 失败: ";
    const std::string& m = err.message();
    return Error::New(kOFDFailed + (m.rfind(pdfFailed, 0) == 0 ? m.substr(pdfFailed.size()) : m));
  }
  OfdInfo info;
  auto title = values.find("标题");
  if (title != values.end()) info.title = title->second;
  info.creatorVersion = programVersion();
  if (Error err = PdfToOfd(pdf, info, ofd)) return Error::New(kOFDFailed + err.message());
  return {};
}

}  // namespace kestrin
