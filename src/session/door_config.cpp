#include "session/door_config.h"

namespace echoreq {

// Placeholder until the door configuration lands.
DoorConfiguration BuildDoorConfiguration(CallerRecord&, int) { return {}; }
std::string BuildSeparatorLine(const ColourStrings&) { return std::string(79, '-'); }
std::int64_t SecurityLevel(const CallerRecord&) { return 0; }

}  // namespace echoreq
