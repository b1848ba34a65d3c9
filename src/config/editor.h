// The sysop's record editor and the record removal with file compaction.
#pragma once

#include "session/door.h"

namespace echoreq {

// The editor's form from record 1; returns on Q (to the main menu).
void RunEditor(Door& door);

// Removes record n of m: the kept records renumbered into a temporary file,
// written whole and flushed, renamed over ECHOREQ.DAT under the file's lock;
// removing the only record deletes the file.
void RemoveRecord(Door& door, int n, int m);

}  // namespace echoreq
