// The Linux line backends: the standard streams (raw mode on a terminal),
// a serial device through termios, a socket; each optionally behind the
// telnet filter.
#pragma once

#include <memory>

#include "platform/line.h"

namespace echoreq {

// Opens what `request` names; a DoorError when it cannot be opened.
std::unique_ptr<Line> OpenLinuxLine(const LineRequest& request);

}  // namespace echoreq
