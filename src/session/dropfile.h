// The drop file: which of the eight layouts a path names, and the fields the
// door reads from it into the caller record.
#pragma once

#include <string>
#include <variant>

#include "platform/files.h"
#include "session/caller.h"

namespace echoreq {

// The layout a (upper-case) path names, last matching test wins.
DropFileKind RecogniseDropFile(const std::string& path);

// The local default caller ("Sysop", 180 minutes, AVATAR, level 32768).
CallerRecord LocalDefaultCaller();

// Reads the drop file into the caller record, or says why the door must stop
// (the text to show, for example "ERROR: X not found or BBS type not
// recognized"). An empty path gives the local default caller.
std::variant<CallerRecord, std::string> ReadDropFile(Files& files, const std::string& path);

}  // namespace echoreq
