// The drop file: which of the eight layouts a path names, and the fields the
// door reads from it into the caller record.
#pragma once

#include <string>
#include <variant>

#include "platform/files.h"
#include "session/caller.h"

namespace echoreq {

// The layout a path names, tested on its capitals form; the last matching
// test wins (CALLINFO.BBS is kind 4, a DOOR.SYS under a PCBOARD directory
// kind 7).
DropFileKind RecogniseDropFile(const std::string& path);

// The local default caller ("Sysop", 180 minutes, AVATAR, level 32768).
CallerRecord LocalDefaultCaller();

// Reads the drop file into the caller record, or says why the door must stop
// (the one line to show: "ERROR: X not found or BBS type not recognized", or
// which line a short file lacks). An empty path gives the local default
// caller. `path` is the command line's (capitals) form: the layout is
// recognised by it and the record keeps it; the file itself is opened as
// `open_path` (the path in the letters it was given), through the
// case-blind lookup when it does not exist so, and every message names it
// so, as the sysop typed it. Lines read alike whether they
// end in CR LF, LF or CR; lines after the last one a layout uses may be
// missing.
std::variant<CallerRecord, std::string> ReadDropFile(Files& files, const std::string& path,
                                                     const std::string& open_path);
std::variant<CallerRecord, std::string> ReadDropFile(Files& files, const std::string& path);

}  // namespace echoreq
