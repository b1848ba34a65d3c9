// A serial device through termios: the drop file's port or a device path,
// or a descriptor the host opened.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/errors.h"
#include "platform/linux_descriptor_line.h"

namespace echoreq {
namespace linux_line {
namespace {

// 8N1, the speed left alone, no modem-line hang-up (the carrier is read from
// DCD instead), and the handshake.
void MakeSerial(termios& t, Handshake handshake) {
  MakeRaw(t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (handshake == Handshake::kXonXoff || handshake == Handshake::kBoth) t.c_iflag |= IXON | IXOFF;
  if (handshake == Handshake::kRtsCts || handshake == Handshake::kBoth) t.c_cflag |= CRTSCTS;
}

}  // namespace

std::unique_ptr<Line> OpenSerialLine(const LineRequest::Serial& request, bool telnet,
                                     const LineTuning& tuning) {
  int fd = request.descriptor;
  bool owns = false;
  std::string name = request.device;
  if (fd >= 0) {
    if (!IsOpenDescriptor(fd))
      throw DoorError(error::kDeviceUnavailable,
                      "serial descriptor " + std::to_string(fd) + " is not open");
    name = "descriptor " + std::to_string(fd);
  } else {
    if (name.empty() && request.port != 0) name = SerialDeviceOfPort(request.port);
    if (name.empty())
      throw DoorError(error::kDeviceUnavailable,
                      "no serial device for port " + std::to_string(request.port));
    // O_NONBLOCK: the open must not wait for the carrier; this description
    // is the door's own, so it stays non-blocking.
    fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      throw DoorError(err == ENOENT ? error::kDeviceUnavailable : ErrorNumberForErrno(err),
                      "cannot open the serial device " + name + ": " + ErrnoText(err));
    }
    owns = true;
  }
  if (!::isatty(fd)) {
    if (owns) ::close(fd);
    throw DoorError(error::kDeviceUnavailable, name + " is not a serial device (not a terminal)");
  }
  const Handshake handshake = request.handshake;
  return OpenDescriptorLine({Backend::kSerial, fd, fd, owns, telnet}, tuning,
                            [handshake](termios& t) { MakeSerial(t, handshake); });
}

}  // namespace linux_line

std::string SerialDeviceOfPort(int port) {
  switch (port) {
    case 0x3F8:
      port = 1;
      break;
    case 0x2F8:
      port = 2;
      break;
    case 0x3E8:
      port = 3;
      break;
    case 0x2E8:
      port = 4;
      break;
    default:
      break;
  }
  return "/dev/ttyS" + std::to_string(port - 1);
}

}  // namespace echoreq
