// office_engine_linux.h — the resident office engine: LibreOffice loaded once, through
// LibreOfficeKit, into a child process of ours (this executable with "--as-office-engine"),
// which takes one request at a time over a socket pair.
//
// An OfficeEngine owns at most one such process. It starts the process on the first request
// (or when asked to), starts a new one on the next request after the process crashed or was
// killed, and kills the process's whole group when a request outlives its time limit. The
// process ends with the engine's own thread, so a parent that dies, even by SIGKILL, takes it
// along. Several engines may run side by side; each keeps its own LibreOffice profile.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "backend/base/error.h"

namespace kestrin {

struct OfficeEngine;

// EngineConversion is one Convert request: the document's bytes, the extension that tells
// the office what it is ("docx", "doc", "xlsx", …), the file name it is loaded under, and the target format as LibreOfficeKit
// names it ("pdf", "docx", "doc", "csv", …) with the export filter's options.
struct EngineConversion {
  std::string_view input;
  std::string inputExt;
  std::string inputName;  // the file name the office sees ("" for "in." and the extension)
  std::string format;
  std::string filterOptions;
};

// EngineFailure says why a request brought no result.
enum class EngineFailure {
  None,
  Unavailable,  // the engine cannot be started on this machine (cause says why)
  Closed,       // the program is closing; no office work starts any more
  Open,         // the office could not load the document
  Save,         // the office could not convert or save it
  TimedOut,     // the request outlived its time limit; the engine was killed
  Ended,        // the engine process ended while it worked (cause: how)
};

// EngineOutcome is the result of one request: failed is None and output holds the converted
// document, or failed says why and cause carries the message.
struct EngineOutcome {
  EngineFailure failed = EngineFailure::None;
  Error cause;
  std::string output;
};

// newOfficeEngine makes an engine that has not started yet. Its process ends when the last
// reference to the engine goes.
std::shared_ptr<OfficeEngine> newOfficeEngine();

// defaultOfficeEngine is the program's own engine, used by the window and the one-shot
// commands. It lives as long as the program.
OfficeEngine& defaultOfficeEngine();

// startOfficeEngine starts the engine's process in the background unless it runs or is
// starting already.
void startOfficeEngine(OfficeEngine& engine);

// officeEngineReady waits for the engine's start (starting it when needed) and reports
// whether it is ready. version receives the office's name and version, why the reason when
// the engine cannot be started.
bool officeEngineReady(OfficeEngine& engine, std::string* version = nullptr,
                       Error* why = nullptr);

// engineConvert has the engine convert a document; the request may take limit, counted
// from the moment it reaches a started engine.
EngineOutcome engineConvert(OfficeEngine& engine, const EngineConversion& request,
                            std::chrono::milliseconds limit);

// engineSleepForTesting sends a request that keeps the engine busy for duration.
EngineOutcome engineSleepForTesting(OfficeEngine& engine, std::chrono::milliseconds duration,
                                    std::chrono::milliseconds limit);

// officeEnginePid returns the id of the engine's process, 0 while none runs.
pid_t officeEnginePid(OfficeEngine& engine);

// closeOfficeEngines ends the process of every engine and waits (briefly) until each is
// gone; from then on no engine starts again and every request fails with Closed.
void closeOfficeEngines();

// officeEngineClosed reports whether closeOfficeEngines has run.
bool officeEngineClosed();

// officeProgramDir returns the LibreOffice program folder that engines load from: the folder
// of the real "soffice" (links followed), or the one set for tests; "" when there is none.
std::string officeProgramDir();

// setOfficeProgramDirForTesting makes engines started from now on load LibreOffice from dir,
// which may hold none; "" restores officeProgramDir's search. It restarts the default engine
// (restartOfficeEngineForTesting), so that its next start uses the new folder.
void setOfficeProgramDirForTesting(const std::string& dir);

// restartOfficeEngineForTesting ends the default engine's process and forgets a failed
// start, so that the next request starts the engine anew.
void restartOfficeEngineForTesting();

}  // namespace kestrin
