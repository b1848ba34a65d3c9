// The program put together: the start of the call (the session's start-up)
// hands its Door to the dialogue, with the error trap around it.
#pragma once

#include "platform/machine.h"
#include "session/startup.h"

namespace echoreq {

// Runs the door on `machine` after the options have been parsed: the start
// of the call (StartCall), then the dialogue with the error trap around it.
// A start-up stop throws StartupStop, as StartCall does; every end of the
// call throws DoorExit. Returns the exit code (always 0) otherwise.
int RunDoor(Machine& machine, const LinuxOptions& options, const StartupNotice& notice = {});

}  // namespace echoreq
