#include "backend/office/docpages.h"

#include "backend/office/office_linux.h"
#include "backend/office/office_text.h"
#include "backend/office/pdfpages.h"
#include "backend/office/wordcom.h"

namespace kestrin {

Error RenderDocxPagePNGs(const std::string& docxPath, const std::string& dir,
                         std::vector<std::string>* pages) {
  OfficeCall call;
  std::string pdf;
  OfficeResult r = officeConvert(docxPath, "pdf:writer_pdf_Export", true, pdf);
  switch (r.failed) {
    case OfficeStep::None: break;
    case OfficeStep::Start: return officeStartError(r.cause);
    case OfficeStep::Open: return Error::Wrap("打开文档失败", r.cause);
    case OfficeStep::Save: return Error::Wrap(officeText::kExportPDFFailed, r.cause);
  }
  std::vector<std::string> written;
  Error err = writePDFPagePNGs(pdf, dir, written);
  if (pages) pages->insert(pages->end(), written.begin(), written.end());
  return err;
}

}  // namespace kestrin
