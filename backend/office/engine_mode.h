// engine_mode.h — the office engine mode: the executable started with
// "--as-office-engine PROGRAM_DIR" loads LibreOffice from PROGRAM_DIR through LibreOfficeKit
// and serves the requests of engine_protocol.h that arrive on its descriptor 3, one at a
// time, until the program closes the other end.
#pragma once
#include <string>
#include <vector>

namespace kestrin {

// runAsOfficeEngine is the engine's main: it announces on descriptor 3 whether LibreOffice
// loaded, serves requests until the channel closes and returns the exit code (0 after a
// normal end, 1 when LibreOffice could not be loaded, 2 without PROGRAM_DIR or channel).
//
// The engine keeps its LibreOffice profile under the user's cache folder
// (kestrin/office/slot-N, engine_slots_linux.h), in the first slot no other engine holds and
// no link or stranger's file spoils: a lock on the slot lasts as long as the process, and the
// slots passed over are named in the announcement. Documents pass through the slot's "work"
// folder: a request's files go when it ends, and the folder is emptied at every start and at
// the end (and by the program, after it killed the engine).
int runAsOfficeEngine(const std::vector<std::string>& args);

}  // namespace kestrin
