// engine_slots_linux.h — the office engine's shares of the user's cache folder
// (kestrin/office/slot-N): each holds one engine's LibreOffice profile, its log, its font
// configuration and its "work" folder, through which documents pass. A lock file beside each
// slot (slot-N.lock) is held by the engine that uses it, as long as that process lives.
//
// Every folder and file of a slot is opened through directory descriptors without following
// links and must belong to the user; the folders get mode 0700. A slot where anything is a
// link, a stranger's or of the wrong kind is passed over and left as it is.
#pragma once
#include <string>
#include <vector>

#include "backend/base/error.h"

namespace kestrin {

// EngineSlot is a slot taken by this process: its path, the descriptors of its folder, its
// work folder and its lock, and the files the engine writes.
struct EngineSlot {
  std::string path;  // the slot folder
  int dir = -1;      // the slot folder, opened
  int lock = -1;     // slot-N.lock, locked
  int log = -1;      // engine.log, emptied
  int fonts = -1;    // fonts.conf, emptied
};

// takeEngineSlot takes the first slot that no other engine holds and that passes the checks,
// and opens (creating where missing) its folder, its "profile/user" folder, engine.log and
// fonts.conf. Each slot passed over adds a line to skipped saying why. It fails when no slot
// is left.
Error takeEngineSlot(EngineSlot& out, std::vector<std::string>& skipped);

// resetSlotWork removes the slot's work folder with everything in it (a killed engine's
// documents) and makes it anew with its "tmp" folder inside; it returns the work folder's
// path in work.
Error resetSlotWork(const EngineSlot& slot, std::string& work);

// clearSlotWork removes the slot's work folder.
void clearSlotWork(const EngineSlot& slot);

// removeIdleEngineWork removes the work folder of every slot that no engine holds: the
// documents of an engine that was killed. The program calls it at its start and after it
// killed an engine.
void removeIdleEngineWork();

}  // namespace kestrin
