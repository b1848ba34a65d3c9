#include "session/error_trap.h"

namespace echoreq {

// Placeholder until the error trap lands.
std::string ErrorLogLine(int, std::int64_t, const LocalDateTime&) { return {}; }
void ErrorReport(Door& door, const DoorError&) { door.session.CloseCommunications(); }

}  // namespace echoreq
