// wordcom.h — the office engine that lays documents out: is it there, converting documents
// with it, and ending every office process the program started.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

#include "backend/base/error.h"

namespace kestrin {

struct OfficeEngine;

// IsWordAvailable reports whether the office engine can be driven: it waits for the resident
// engine's start (starting it when needed), and where that engine cannot start, asks the
// command-line office for its version. When served is given, it receives the office's own
// name and version, or "" when the engine is not available.
bool IsWordAvailable(std::string* served = nullptr);

// wordConvert converts the document at src into the format with Word's file-format code
// (12 or 16: .docx, 0: .doc, 17: .pdf) and writes it to dst. The source is never changed.
// It fails when the engine cannot be started, cannot open the source or cannot save, and
// after 120 s with "转换超时(2m0s)，请确认 LibreOffice 未弹出对话框".
Error wordConvert(const std::string& src, const std::string& dst, int format);

// docxToPDF lays out the .docx at docx with tracked changes shown as accepted and fields
// such as page numbers up to date, and writes the PDF to pdf. The source is never changed.
// It fails when the engine cannot be started, cannot open the document (also a file that is
// no .docx archive) or cannot export, and after 120 s with "导出超时(2m0s)，…".
Error docxToPDF(const std::string& docx, const std::string& pdf);

// docxBytesToPDF is docxToPDF for a document held in memory; the PDF's bytes go to pdf.
// timeoutWhat starts the time-out message ("导出", "渲染"); timedOut, when given, tells
// whether the failure was the time limit. engine, when given, does the work in place of the
// program's default engine.
Error docxBytesToPDF(std::string_view docx, const char* timeoutWhat, std::string& pdf,
                     bool* timedOut = nullptr, OfficeEngine* engine = nullptr);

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
// running (the resident engines included), and every preview renderer with them; from then
// on no office work starts. Called once when the program closes.
void CleanupOfficeProcesses();

// cleanupOfficeOnSignals makes the signals that end a program from outside (an interrupt
// from the terminal, a termination at logout) first end the office processes the program
// started and remove its temporary files and folders. Call it once at the start of main.
void cleanupOfficeOnSignals();

// removeStaleOfficeFiles removes what killed runs of the program left behind: its temporary
// files and folders (with any LibreOffice still running on them) and the documents in the
// work folders of office engines that no longer run. Call it once at the start of main.
void removeStaleOfficeFiles();

// endingBySignal reports whether such a signal has arrived: the program is about to end, and
// the failures of the work it cut short are no news to tell.
bool endingBySignal();

// waitForSignalExit returns at once unless such a signal has arrived; then it waits for that
// clean-up to end the program as the signal would have, so that an operation the clean-up made
// fail does not end it with an ordinary exit status first.
void waitForSignalExit();

}  // namespace kestrin
