#include "requests/service.h"

#include <new>
#include <source_location>
#include <stdexcept>
#include <utility>

#include "platform/errors.h"
#include "requests/dialogue.h"
#include "requests/netmail.h"
#include "terminal/widgets.h"

namespace echoreq {
namespace {

[[noreturn]] void RunService(const Door& door) {
  std::string mailer_directory = FindMailerDirectory(door.machine.Environment());
  const std::string help = door.home_directory + "Echoreq.hlp";
  Output& out = door.out();
  if (door.machine.files().FileExists(help)) {
    out.ClearScreen();
    ShowFile(out, door.keys(), door.session.messages(), door.session.settings(), help);
    out.PrintText("end of file, press a key to continue");
    door.keys().GetKey();
  }
  Dialogue dialogue(door, std::move(mailer_directory));
  dialogue.Run({Screen::kMainMenu});
}

}  // namespace

void StartService(const Door& door) {
  // Every failure leaves as a DoorError, so that the error trap reports it;
  // the library's own ones cannot be placed on a line (0), and carry the
  // library's text for the sysop.
  const std::source_location unplaced{};
  try {
    RunService(door);
  } catch (const DoorError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw DoorError(error::kOutOfMemory, "out of memory", unplaced);
  } catch (const std::length_error& e) {
    throw DoorError(error::kOutOfStringSpace, std::string("text too long: ") + e.what(), unplaced);
  } catch (const std::out_of_range& e) {
    throw DoorError(error::kSubscriptOutOfRange, std::string("index out of range: ") + e.what(),
                    unplaced);
  } catch (const std::exception& e) {
    throw DoorError(error::kIllegalFunctionCall, std::string("run-time failure: ") + e.what(),
                    unplaced);
  }
}

}  // namespace echoreq
