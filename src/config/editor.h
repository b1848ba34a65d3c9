// The sysop's record editor and the record removal with file compaction.
#pragma once

#include <string>

#include "config/network_record.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "terminal/keys.h"
#include "terminal/output.h"

namespace echoreq {

// What the editor and the removal use of the call: the output, the keys, the
// clock for the pauses, the files, the home directory and the separator line.
struct EditorContext {
  Output& out;
  KeyInput& keys;
  Clock& clock;
  Files& files;
  std::string home_directory;  // with its trailing "/", or empty
  std::string separator_line;
};

// The editor's form from record 1; returns on Q (to the main menu).
void RunEditor(const EditorContext& context);

// What the editor tells the sysop when the record on the form was changed
// or removed on another node meanwhile: nothing was stored or removed.
inline constexpr const char* kRecordMovedText =
    "That record was changed or removed on another node; nothing was changed.";

// Removes the network `shown` (the form's record, shown as record n): the
// kept records renumbered into a temporary file, written whole and flushed,
// renamed over ECHOREQ.DAT, all under the data file's lock; removing the only
// record deletes the file. The removal works on the file as it is under the
// lock: a record another node added meanwhile is kept, and the network is
// looked for where it stands now (another node may have removed a record
// before it); when it is no longer there, nothing is removed and the sysop
// is told. Returns false (after telling the sysop) when there is no data
// file.
bool RemoveRecord(const EditorContext& context, int n, const NetworkRecord& shown);

// The temporary file of the compaction, in the home directory.
inline constexpr const char* kCompactionFileName = "ECHOREQ.tmp";

}  // namespace echoreq
