// The Linux line backends: the standard streams (raw mode on a terminal),
// a serial device through termios, a socket; each optionally behind the
// telnet filter.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/line.h"

namespace echoreq {

struct LineTuning {
  // Received bytes held for the door at most; beyond it they stay with the
  // kernel (and the far end is held back) until the door reads.
  std::size_t receive_bound = 64 * 1024;
  // A send that gets no byte out for this long gives up, and the carrier
  // counts as lost: the caller is stuck or gone.
  int stall_timeout_ms = 10000;
};

// Opens what `request` names; a DoorError when it cannot be opened.
std::unique_ptr<Line> OpenLinuxLine(const LineRequest& request, const LineTuning& tuning = {});

// The stream backend on the given descriptors (the standard streams are 0
// and 1): terminals among them are put in raw mode until Close. The
// descriptors stay open after Close.
std::unique_ptr<Line> OpenStreamLine(int in_fd, int out_fd, bool telnet,
                                     const LineTuning& tuning = {});

}  // namespace echoreq
