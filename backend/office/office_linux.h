// office_linux.h — LibreOffice as the office engine: finding it, counting the operations in
// flight and running one headless conversion in a private profile.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>

#include "backend/base/error.h"

namespace kestrin {

// OfficeStep names the step at which a conversion failed.
enum class OfficeStep { None, Start, Open, Save };

// OfficeResult is the outcome of officeConvert: failed is None on success.
struct OfficeResult {
  OfficeStep failed = OfficeStep::None;
  Error cause;
};

// officeProgram returns the path of LibreOffice's "soffice": the program set for tests when
// there is one, else "soffice" or "libreoffice" on PATH, else the usual install places;
// "" when there is none.
std::string officeProgram();

// setOfficeProgramForTesting makes the engine use program, which may not exist;
// "" restores the search.
void setOfficeProgramForTesting(const std::string& program);

// OfficeLimits bound one conversion of a file from outside: its run time (0: as long as it
// takes) and the size of the result it may give.
struct OfficeLimits {
  std::chrono::milliseconds time{0};
  size_t outputBytes = size_t(-1);
};

// officeConvert has LibreOffice convert the document at src with the filter (as in
// "pdf:writer_pdf_Export") and stores the bytes of the result in out. The run has a
// temporary folder of its own with a private profile and is ended as a whole process group.
// With showRevisionsAccepted, tracked changes are laid out as if they had been accepted.
// A run that exceeds a limit fails at the save step ("超时", or the result is too large).
OfficeResult officeConvert(const std::string& src, const std::string& filter,
                           bool showRevisionsAccepted, std::string& out,
                           const OfficeLimits& limits = {});

// officeStartError is the message for an engine that cannot be started, with its cause.
Error officeStartError(const Error& cause);

// officeFontConfig returns the fontconfig configuration that the engine runs with: the
// system's own, plus stand-ins for the Chinese office fonts that Linux lacks.
const std::string& officeFontConfig();

}  // namespace kestrin
