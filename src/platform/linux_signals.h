// The door's signals on Linux, and the terminal settings that must be put
// back on every way out.
//
// SIGHUP: the host says the caller is gone; every line reports carrier lost.
// SIGTERM, SIGINT: the host asks the door to end; the machine reports
// TerminationRequested and the watchdog ends the call through the door's exit.
// SIGPIPE is ignored: a write to a vanished caller fails with EPIPE instead.
// SIGWINCH: the sysop's terminal changed size; the console redraws.
// The three handlers put the registered terminals back first, so that a door
// killed right afterwards leaves them usable; the fatal signals (SIGSEGV,
// SIGABRT, ...) and exit() do the same before the program goes.
#pragma once

#include <termios.h>

namespace echoreq {

// Installs the handlers once per process; later calls do nothing.
void InstallSignalHandlers();

bool HangupSignalled();
bool TerminationSignalled();
// Forgets both (a new line or a new machine in the tests).
void ClearSignalFlags();
// True once after each SIGWINCH.
bool TakeWindowResize();

// A descriptor that polls readable from the moment a hang-up or termination
// is signalled until ClearSignalFlags, so that a wait in poll() cannot miss
// a signal that arrives just before it starts. -1 before
// InstallSignalHandlers.
int SignalDescriptor();

// Remembers the terminal settings to put back on descriptor `fd`. Returns a
// slot for UnregisterRestore, or -1 when all slots are taken.
int RegisterRestore(int fd, const termios& settings);
void UnregisterRestore(int slot);
// Puts every registered descriptor back now (async-signal-safe).
void RestoreRegistered();

}  // namespace echoreq
