// The Linux line a request names, and the backend of the standard streams
// that a host hands a native door.
#include "platform/linux_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/linux_descriptor_line.h"
#include "platform/linux_signals.h"

namespace echoreq {

using namespace linux_line;

namespace {

bool SameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::unique_ptr<Line> OpenStreamLine(int in_fd, int out_fd, bool telnet, const LineTuning& tuning) {
  InstallSignalHandlers();  // a write to a vanished caller must not kill the door
  if (!IsOpenDescriptor(in_fd) || !IsOpenDescriptor(out_fd))
    throw DoorError(error::kDeviceUnavailable, "the caller's standard input or output is not open");
  const bool socket = IsSocket(in_fd) && in_fd == out_fd;
  // No echo, no line editing, no signals from the caller's keys, no newline
  // translation; an output terminal of its own is made raw too.
  const bool own_output_terminal =
      ::isatty(out_fd) && !(::isatty(in_fd) && SameTerminal(in_fd, out_fd));
  return OpenDescriptorLine(
      {socket ? Backend::kSocket : Backend::kStream, in_fd, out_fd, false, telnet}, tuning, MakeRaw,
      own_output_terminal ? MakeRaw : TerminalSetup{});
}

std::unique_ptr<Line> OpenLinuxLine(const LineRequest& request, const LineTuning& tuning) {
  InstallSignalHandlers();
  const bool telnet = request.telnet;
  if (const auto* serial = std::get_if<LineRequest::Serial>(&request.kind))
    return OpenSerialLine(*serial, telnet, tuning);
  if (const auto* socket = std::get_if<LineRequest::Socket>(&request.kind))
    return OpenSocketLine(*socket, telnet, tuning);
  if (const auto* connect = std::get_if<LineRequest::Connect>(&request.kind))
    return OpenConnectionLine(*connect, telnet, tuning);
  if (std::holds_alternative<LineRequest::Stdio>(request.kind))
    return OpenStreamLine(STDIN_FILENO, STDOUT_FILENO, telnet, tuning);
  return MakeNoLine();
}

}  // namespace echoreq
