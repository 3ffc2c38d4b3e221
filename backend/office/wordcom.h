// wordcom.h — the office engine that lays documents out: is it there, converting documents
// with it, and ending every office process the program started.
#pragma once
#include <chrono>
#include <string>

#include "backend/base/error.h"

namespace kestrin {

// IsWordAvailable reports whether the office engine can be driven. It runs a quick check
// (the program answers its version), not a conversion. When served is given, it receives
// the program's own name and version, or "" when the engine is not available.
bool IsWordAvailable(std::string* served = nullptr);

// wordConvert converts the document at src into the format with Word's file-format code
// (12 or 16: .docx, 0: .doc, 17: .pdf) and writes it to dst. The source is never changed.
// It fails when the engine cannot be started, cannot open the source or cannot save.
Error wordConvert(const std::string& src, const std::string& dst, int format);

// docxToPDF lays out the .docx at docx with tracked changes shown as accepted and fields
// such as page numbers up to date, and writes the PDF to pdf. The source is never changed.
// It fails when the engine cannot be started, cannot open the document or cannot export.
Error docxToPDF(const std::string& docx, const std::string& pdf);

// OfficeCall counts one office operation as in flight for as long as it lives; the PDF
// export holds one for its whole run, so that its temporary folder is gone too when
// WaitForOfficeCalls returns.
struct OfficeCall {
  OfficeCall();
  ~OfficeCall();
  OfficeCall(const OfficeCall&) = delete;
  OfficeCall& operator=(const OfficeCall&) = delete;
};

// WaitForOfficeCalls returns when no office operation is in progress any more, or after the
// time-out, whichever comes first.
void WaitForOfficeCalls(std::chrono::milliseconds timeout);

// CleanupOfficeProcesses ends every office process the program started that is still
// running, and every preview renderer with them. Called once when the program closes.
void CleanupOfficeProcesses();

// cleanupOfficeOnSignals makes the signals that end a program from outside (an interrupt
// from the terminal, a termination at logout) first end the office processes the program
// started. Call it once at the start of main.
void cleanupOfficeOnSignals();

}  // namespace kestrin
