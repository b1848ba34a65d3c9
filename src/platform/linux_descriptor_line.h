// The line that every Linux backend is underneath: the caller's bytes read
// from one descriptor and written to another (the same one for a serial
// device or a socket), with the output gathering, the carrier watch and the
// optional telnet layer that linux_line.h describes. The backends
// (linux_line.cpp for the standard streams, linux_serial_line.cpp,
// linux_socket_line.cpp) open their descriptors and hand them here.
#pragma once

#include <termios.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/linux_line.h"

namespace echoreq::linux_line {

enum class Backend { kStream, kSerial, kSocket };

struct Descriptors {
  Backend backend = Backend::kStream;
  int in_fd = -1;
  int out_fd = -1;
  bool owns = false;  // the line closes the descriptor at Close
  bool telnet = false;
};

// How a terminal among the descriptors is set for the call; the settings
// found are put back at Close (and by the signal handlers and at exit).
using TerminalSetup = std::function<void(termios&)>;

// The line on `descriptors`; `in_setup` and `out_setup`, when given, are
// applied to the input and the output descriptor if it is a terminal.
std::unique_ptr<Line> OpenDescriptorLine(const Descriptors& descriptors, const LineTuning& tuning,
                                         const TerminalSetup& in_setup = {},
                                         const TerminalSetup& out_setup = {});

// The backends of each kind; a DoorError when the line cannot be opened.
std::unique_ptr<Line> OpenSerialLine(const LineRequest::Serial& request, bool telnet,
                                     const LineTuning& tuning);
std::unique_ptr<Line> OpenSocketLine(const LineRequest::Socket& request, bool telnet,
                                     const LineTuning& tuning);
std::unique_ptr<Line> OpenConnectionLine(const LineRequest::Connect& request, bool telnet,
                                         const LineTuning& tuning);

std::string ErrnoText(int err);
bool IsOpenDescriptor(int fd);
bool IsSocket(int fd);
// Raw mode: no echo, no line editing, no signals from keys, no newline
// translation; a read returns each byte as it comes.
void MakeRaw(termios& t);

}  // namespace echoreq::linux_line
