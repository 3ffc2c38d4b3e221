// The PDF export's office step on Linux: LibreOffice lays the document out and writes the PDF.
#include "backend/base/fsutil.h"
#include "backend/office/office_linux.h"
#include "backend/office/office_text.h"
#include "backend/office/wordcom.h"

namespace kestrin {

Error docxToPDF(const std::string& docx, const std::string& pdf) {
  OfficeCall call;
  std::string bytes;
  // LibreOffice computes page numbers and other fields while it lays the document out, so
  // the PDF carries them up to date without a separate update step.
  OfficeResult r = officeConvert(docx, "pdf:writer_pdf_Export", true, bytes);
  switch (r.failed) {
    case OfficeStep::None: break;
    case OfficeStep::Start: return officeStartError(r.cause);
    case OfficeStep::Open:
      return Error::New(std::string(officeText::kOpenDocumentFailed) + ": " +
                        r.cause.message() + officeText::kOpenDocumentHint);
    case OfficeStep::Save: return Error::Wrap(officeText::kExportPDFFailed, r.cause);
  }
  return Error::Wrap(officeText::kExportPDFFailed, writeFile(pdf, bytes, 0644));
}

}  // namespace kestrin
