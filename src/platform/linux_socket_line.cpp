// A socket: one the host hands over by its descriptor, or a TCP connection
// the door makes to a host's port.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/errors.h"
#include "platform/linux_descriptor_line.h"
#include "platform/linux_signals.h"

namespace echoreq::linux_line {
namespace {

// How long a connection to the host's port may take to open.
constexpr int kConnectTimeoutMs = 10000;

// A connected TCP socket of the door's own, non-blocking; -1 with errno.
int ConnectOnce(const addrinfo& address) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address.ai_protocol);
  if (fd < 0) return -1;
  int err = 0;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int ready = 0;
      do {
        ready = ::poll(&p, 1, kConnectTimeoutMs);
      } while (ready < 0 && errno == EINTR && !TerminationSignalled() && !HangupSignalled());
      socklen_t length = sizeof err;
      if (ready == 0)
        err = ETIMEDOUT;
      else if (ready < 0)
        err = errno;
      else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0)
        err = errno;
    }
  }
  if (err != 0) {
    ::close(fd);
    errno = err;
    return -1;
  }
  // Keys echoed one by one must not wait for the acknowledgement of the
  // previous block.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

}  // namespace

std::unique_ptr<Line> OpenSocketLine(const LineRequest::Socket& request, bool telnet,
                                     const LineTuning& tuning) {
  const int fd = request.descriptor;
  if (!IsOpenDescriptor(fd))
    throw DoorError(error::kDeviceUnavailable,
                    "socket descriptor " + std::to_string(fd) + " is not open");
  if (!IsSocket(fd))
    throw DoorError(error::kDeviceUnavailable,
                    "descriptor " + std::to_string(fd) + " is not a socket");
  return OpenDescriptorLine({Backend::kSocket, fd, fd, false, telnet}, tuning);
}

std::unique_ptr<Line> OpenConnectionLine(const LineRequest::Connect& request, bool telnet,
                                         const LineTuning& tuning) {
  const std::string where = request.host + ":" + std::to_string(request.port);
  if (request.host.empty() || request.port < 1 || request.port > 65535)
    throw DoorError(error::kDeviceUnavailable, "no host and port to connect to: " + where);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup =
      ::getaddrinfo(request.host.c_str(), std::to_string(request.port).c_str(), &hints, &found);
  if (lookup != 0)
    throw DoorError(error::kDeviceUnavailable,
                    "cannot connect to " + where + ": " + ::gai_strerror(lookup));
  int fd = -1;
  int err = 0;
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ConnectOnce(*a);
    if (fd < 0) err = errno;
  }
  ::freeaddrinfo(found);
  if (fd < 0)
    throw DoorError(error::kDeviceUnavailable,
                    "cannot connect to " + where + ": " + ErrnoText(err));
  return OpenDescriptorLine({Backend::kSocket, fd, fd, true, telnet}, tuning);
}

}  // namespace echoreq::linux_line
