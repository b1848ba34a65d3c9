// The program-wide error trap: a run-time failure after start-up becomes the
// report on both screens, one line appended to ECHOREQ.ERR, and the door's
// exit.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/errors.h"
#include "session/door.h"

namespace echoreq {

// The log line: "ECHOREQ.EXE ERROR  53  AT LINE  0  ON 03-05-1996 AT 14:07:09".
std::string ErrorLogLine(int number, std::int64_t line, const LocalDateTime& when);

// The line under it in ECHOREQ.ERR: what failed, on which path, and why
// ("open /bbs/lists/fido.na: No such file or directory"), indented by four
// blanks so that no reader of the one-line entries takes it for an entry,
// its control bytes shown safely. Empty when `what` is.
std::string ErrorLogDetail(std::string_view what);

// The sysop's line for a failure: "error 76 in line 242: " and what failed,
// on which path, and why ("open /bbs/netmail/x: No such file or directory").
std::string SysopReportLine(int number, std::int64_t line, std::string_view what);

// Records a failure that does not end the call (the rescan semaphore after a
// request went out, a missing data file): the ECHOREQ.ERR entry the error
// trap writes, and the sysop's line for it. The caller sees nothing of it. A log that cannot be
// written is let go.
void LogFailure(const Door& door, const DoorError& failure);

// Reports `failure` and ends the call through CloseCommunications (throws
// DoorExit). A failure while writing the log still reaches the exit, once.
[[noreturn]] void ErrorReport(const Door& door, const DoorError& failure);

}  // namespace echoreq
