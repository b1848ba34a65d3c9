// The door configuration built at start-up from the caller record: the
// colour strings of the door's own screens, the separator line, and the
// terminal layer's two tables.
#pragma once

#include <optional>
#include <string>

#include "session/caller.h"
#include "terminal/door_tables.h"

namespace echoreq {

struct ColourStrings {
  std::string ColourReset, ColourBlink, ColourReverse, ColourBold;
  std::string CursorDown, CursorUp, CursorSave, CursorRestore, ClearToEol;
  std::string FgBlack, FgRed, FgGreen, FgYellow, FgBlue, FgMagenta, FgCyan, FgWhite;
};

struct DoorConfiguration {
  ColourStrings colours;
  DoorSettings settings;
  DoorMessages messages;
};

// Builds the colour strings (when the caller's terminal has colour),
// applies ProperCase to caller.UserName, fills the 37 messages and 20
// settings and puts the emulation and environment tags into the key line.
DoorConfiguration BuildDoorConfiguration(CallerRecord& caller, int multitasker);

// The 80-character status key line (message 24) with the emulation tag at
// columns 66-72 ("(ASCII)", " (ANSI)" or "  (AVT)"; blanks for none) and
// the environment tag of the multitasker code at 74-79.
std::string StatusKeysLine(std::optional<Emulation> emulation_tag, int multitasker);

// Bold magenta row of 79 "-" and a colour reset (the dashes alone in ASCII).
std::string BuildSeparatorLine(const ColourStrings& colours);

}  // namespace echoreq
