// The caller's dialogue from the welcome to the closing screen. Screens hand
// control to each other through a flat loop, so the stack never grows.
#pragma once

#include "session/door.h"

namespace echoreq {

// The mailer directory, the help file, then the main menu; never returns
// (every end of the call throws DoorExit).
[[noreturn]] void StartService(const Door& door);

}  // namespace echoreq
