/*
 * StartCall runs outside the try block, so a DoorError thrown during start-up reaches the caller,
 * while one from the dialogue goes to ErrorReport with the finished Door.
 */
#include "app/run_door.h"

#include "platform/errors.h"
#include "requests/service.h"
#include "session/door.h"
#include "session/error_trap.h"
#include "session/session.h"

namespace echoreq {

int RunDoor(Machine& machine, const LinuxOptions& options, const StartupNotice& notice) {
  Session session(machine);
  const Door door = StartCall(machine, session, options, notice);
  try {
    StartService(door);
  } catch (const DoorError& failure) {
    ErrorReport(door, failure);
  }
  return 0;
}

}  // namespace echoreq
