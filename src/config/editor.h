// The sysop's record editor and the record removal with file compaction.
#pragma once

#include <string>

#include "config/network_record.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "session/door.h"
#include "terminal/keys.h"
#include "terminal/output.h"

namespace echoreq {

// What the editor and the removal use of the call: the output, the keys, the
// clock for the pauses, the files, the home directory, the separator line
// and the working record that every record read fills.
struct EditorContext {
  Output& out;
  KeyInput& keys;
  Clock& clock;
  Files& files;
  std::string home_directory;  // with its trailing "/", or empty
  std::string separator_line;
  NetworkRecord& working;

  static EditorContext From(Door& door);
};

// The editor's form from record 1; returns on Q (to the main menu).
void RunEditor(Door& door);
void RunEditor(EditorContext& context);

// Removes record n: the kept records renumbered into a temporary file,
// written whole and flushed, renamed over ECHOREQ.DAT, all under the data
// file's lock; removing the only record deletes the file. `m` is the count
// the form showed; the removal works on the count the file has under the
// lock, so a record another node added meanwhile is kept. Returns false
// (after telling the sysop) when there is no data file.
bool RemoveRecord(Door& door, int n, int m);
bool RemoveRecord(EditorContext& context, int n, int m);

// The temporary file of the compaction, in the home directory.
inline constexpr const char* kCompactionFileName = "ECHOREQ.tmp";

}  // namespace echoreq
