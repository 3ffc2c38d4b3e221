// office_linux.h — LibreOffice as the office engine: finding it, counting the operations in
// flight and running one conversion, through the resident engine or, where that cannot start,
// through a headless LibreOffice of its own.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

#include "backend/base/error.h"

namespace kestrin {

struct OfficeEngine;

// OfficeStep names the step at which a conversion failed.
enum class OfficeStep { None, Start, Open, Save, TimedOut };

// OfficeResult is the outcome of officeRun: failed is None on success. After a time-out the
// cause is the whole message ("导出超时(2m0s)，请确认 LibreOffice 未弹出对话框").
struct OfficeResult {
  OfficeStep failed = OfficeStep::None;
  Error cause;
  bool outOfMemory = false;  // the failure came as the office reached its memory ceiling
};

// kOfficeTimeLimit is how long one conversion may take.
inline constexpr std::chrono::milliseconds kOfficeTimeLimit{120000};

// kOpenFallbackLimit bounds the command line's try at a document the resident engine could not
// load: such a document is mostly damaged, and the user should not wait the whole
// conversion's time to learn it.
inline constexpr std::chrono::milliseconds kOpenFallbackLimit{45000};

// kOfficeMemoryLimit is the ceiling on the address space of every office process.
inline constexpr size_t kOfficeMemoryLimit = size_t(2) << 30;

// kMaxOfficeDocument bounds a document read for the office engine.
inline constexpr size_t kMaxOfficeDocument = size_t(256) << 20;

// OfficeTask is one conversion: the document's bytes and extension ("docx", "doc", "xlsx"),
// the target format ("pdf", "docx", "doc", "csv") with the export filter's options ("" for
// its defaults), whether tracked changes are shown as accepted, the word that starts the
// time-out message ("渲染", "导出", "转换"), the time limit and the engine that does it (the
// program's default engine when none is given). With commandLine the conversion runs on the
// headless command line even where the engine can start. inputName is the document's file
// name as the office is to see it (a FILENAME field shows it); "" or a name that is no plain
// file name stands for "in." and the extension.
struct OfficeTask {
  std::string_view input;
  std::string inputExt;
  std::string inputName;
  std::string format;
  std::string filterOptions;
  bool acceptRevisions = false;
  const char* timeoutWhat = "转换";
  std::chrono::milliseconds limit = kOfficeTimeLimit;
  OfficeEngine* engine = nullptr;
  bool commandLine = false;
  size_t memoryLimit = kOfficeMemoryLimit;  // for the command line's LibreOffice
};

// officeRun converts the task's document and stores the result's bytes in out. It uses the
// task's resident engine; where the engine cannot start on this machine, or cannot load the
// document, it runs a headless LibreOffice with a private profile in a temporary folder of its
// own ("ks-office-*"), as one process group that is ended as a whole, its program "soffice.bin"
// started directly so that it dies with this one. A .doc is read with the Word 97–2003 import
// filter only. A document that neither loads fails at Open with the engine's message. Once the
// program closes, it fails at Start.
OfficeResult officeRun(const OfficeTask& task, std::string& out);

// officeTimeoutError is the message of a conversion that ran out of time.
Error officeTimeoutError(const char* what, std::chrono::milliseconds limit);

// readOfficeSource reads the document at path for the office engine (at most
// kMaxOfficeDocument); the error names the path and the system's reason.
Error readOfficeSource(const std::string& path, std::string& out);

// officeProgram returns the path of LibreOffice's "soffice": the program set for tests when
// there is one, else "soffice" or "libreoffice" on PATH, else the usual install places;
// "" when there is none.
std::string officeProgram();

// setOfficeProgramForTesting makes the engine use program, which may not exist;
// "" restores the search. The resident engine loads from that program's folder from its
// next start on.
void setOfficeProgramForTesting(const std::string& program);

// officeStartError is the message for an engine that cannot be started, with its cause.
Error officeStartError(const Error& cause);

// officeFontConfig returns the fontconfig configuration that the engine runs with: the
// system's own, plus stand-ins for the Chinese office fonts that Linux lacks.
const std::string& officeFontConfig();

// officeSourceName returns name when it is a plain file name that a document may be saved
// under here (no folder, no control characters, valid UTF-8, at most 200 bytes), else
// "in." followed by ext.
std::string officeSourceName(const std::string& name, const std::string& ext);

// writeOfficeSettings adds to the LibreOffice profile folder userDir (".../user") the settings
// that keep a document from reaching out: linked images and other external content are not
// loaded, links are not updated, macros do not run. Settings already there are kept.
Error writeOfficeSettings(const std::string& userDir);

// fileURL turns an absolute path into the file URL that LibreOffice expects, escaping every
// byte outside the unreserved set.
std::string fileURL(const std::string& path);

}  // namespace kestrin
