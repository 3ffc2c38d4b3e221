// The PDF export's office step on Linux: LibreOffice lays the document out and writes the PDF.
#include "backend/base/fsutil.h"
#include "backend/base/zipio.h"
#include "backend/office/office_linux.h"
#include "backend/office/office_text.h"
#include "backend/office/wordcom.h"

namespace kestrin {

Error docxBytesToPDF(std::string_view docx, const char* timeoutWhat, std::string& pdf,
                     bool* timedOut) {
  pdf.clear();
  if (timedOut) *timedOut = false;
  auto openFailed = [](const Error& cause) {
    return Error::New(std::string(officeText::kOpenDocumentFailed) + ": " + cause.message() +
                      officeText::kOpenDocumentHint);
  };
  // Anything that is no archive would be laid out as plain text, its bytes for letters.
  ZipArchive archive;
  if (Error err = openZipBytes(docx, archive)) return openFailed(err);
  OfficeTask task;
  task.input = docx;
  task.inputExt = "docx";
  task.format = "pdf";
  task.acceptRevisions = true;
  task.timeoutWhat = timeoutWhat;
  // LibreOffice computes page numbers and other fields while it lays the document out, so
  // the PDF carries them up to date without a separate update step.
  OfficeResult r = officeRun(task, pdf);
  switch (r.failed) {
    case OfficeStep::None: return {};
    case OfficeStep::Start: return officeStartError(r.cause);
    case OfficeStep::Open: return openFailed(r.cause);
    case OfficeStep::Save: return Error::Wrap(officeText::kExportPDFFailed, r.cause);
    case OfficeStep::TimedOut:
      if (timedOut) *timedOut = true;
      return r.cause;
  }
  return {};
}

Error docxToPDF(const std::string& docx, const std::string& pdf) {
  OfficeCall call;
  std::string input;
  if (Error err = readOfficeSource(docx, input))
    return Error::New(std::string(officeText::kOpenDocumentFailed) + ": " + err.message() +
                      officeText::kOpenDocumentHint);
  std::string bytes;
  if (Error err = docxBytesToPDF(input, "导出", bytes)) return err;
  return Error::Wrap(officeText::kExportPDFFailed, writeFile(pdf, bytes, 0644));
}

}  // namespace kestrin
