// The workers' PDF converters on Linux: resident LibreOffice engines, one per worker.
#include "backend/batch/batch.h"
#include "backend/office/office_engine_linux.h"
#include "backend/office/wordcom.h"

namespace kestrin {

PDFConverter engineConverter(int worker) {
  // The first worker takes the program's own engine, which the window has warm already;
  // the others start engines of their own, each with its own LibreOffice.
  std::shared_ptr<OfficeEngine> own = worker > 0 ? newOfficeEngine() : nullptr;
  return [own](std::string_view docx, std::string& pdf) {
    OfficeCall call;
    return docxBytesToPDF(docx, "导出", pdf, nullptr, own.get());
  };
}

}  // namespace kestrin
