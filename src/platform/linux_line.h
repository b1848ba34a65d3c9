// The Linux line backends: the standard streams (raw mode on a terminal),
// a serial device through termios, a socket handed over or a TCP connection
// the door makes; each optionally behind the telnet layer.
//
// Output is gathered and written in blocks: a flush before every wait (the
// machine's key wait and pause), at Close, when a block is full, and at
// the next send or look at the line (keys, carrier) once what is gathered
// has waited a few milliseconds. Writes never block the
// door: a socket is sent to with MSG_DONTWAIT; a pipe or terminal is written
// through a description of its own, opened non-blocking through
// /proc/self/fd, so the description the host shares with the door (its
// standard error too) never changes mode. Where no such description can be
// opened, O_NONBLOCK is set on the shared one for the moment of each write.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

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

// The serial device of a drop file's port: COM1-COM4 by number or by their
// UART base address (3F8h, 2F8h, 3E8h, 2E8h); any other number n is
// /dev/ttyS(n-1).
std::string SerialDeviceOfPort(int port);

// Opens what `request` names; a DoorError when it cannot be opened.
std::unique_ptr<Line> OpenLinuxLine(const LineRequest& request, const LineTuning& tuning = {});

// The stream backend on the given descriptors (the standard streams are 0
// and 1): terminals among them are put in raw mode until Close. The
// descriptors stay open after Close.
std::unique_ptr<Line> OpenStreamLine(int in_fd, int out_fd, bool telnet,
                                     const LineTuning& tuning = {});

}  // namespace echoreq
