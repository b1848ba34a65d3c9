// A socket: one the host hands over by its descriptor, or a TCP connection
// the door makes to a host's port.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/errors.h"
#include "platform/linux_descriptor_line.h"
#include "platform/linux_signals.h"

namespace echoreq::linux_line {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long the name's lookup and the connection to the host's port may take
// together.
constexpr auto kConnectTimeout = std::chrono::seconds(10);

// Why the door gave up before the host's port answered.
enum class Wait { kReady, kTimedOut, kSignalled };

// Waits until `fd` is ready for `events`, the deadline passes, or the host
// signals a hang-up or asks the door to end (a signal that came before the
// wait began included).
Wait WaitFor(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    if (HangupSignalled() || TerminationSignalled()) return Wait::kSignalled;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return Wait::kTimedOut;
    pollfd fds[2] = {{fd, events, 0}, {SignalDescriptor(), POLLIN, 0}};
    const nfds_t count = SignalDescriptor() >= 0 ? 2 : 1;
    const int ready = ::poll(fds, count, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return Wait::kTimedOut;
    if (ready > 0 && fds[0].revents) return Wait::kReady;
  }
}

// The name's lookup, in a thread of its own: getaddrinfo has no time limit
// of the door's, and cannot be interrupted. The door waits for the thread's
// word on a pipe, beside the host's signals; when it gives up, the thread
// is left to finish into its own copy of everything, which the last of the
// two to let go of frees.
class Lookup {
 public:
  // Starts looking up `host` and `port`; nullptr with errno when no thread
  // or pipe can be had.
  static std::shared_ptr<Lookup> Start(const std::string& host, const std::string& port) {
    auto lookup = std::shared_ptr<Lookup>(new Lookup);
    if (::pipe2(lookup->done_, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    // The host's signals are for the door's own thread, whose waits they end.
    sigset_t all, saved;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    try {
      std::thread([lookup, host, port] { lookup->Run(host, port); }).detach();
    } catch (const std::system_error&) {
      ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
      errno = EAGAIN;
      return nullptr;
    }
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return lookup;
  }
  ~Lookup() {
    if (found_) ::freeaddrinfo(found_);
    for (int fd : done_)
      if (fd >= 0) ::close(fd);
  }
  // Readable once the lookup is over.
  int Descriptor() const { return done_[0]; }
  // The lookup's result: getaddrinfo's status, and its addresses (owned by
  // the lookup).
  int Status() {
    std::lock_guard lock(mutex_);
    return status_;
  }
  const addrinfo* Found() {
    std::lock_guard lock(mutex_);
    return found_;
  }

 private:
  Lookup() = default;
  void Run(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    {
      std::lock_guard lock(mutex_);
      status_ = status;
      found_ = found;
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(done_[1], &byte, 1);
  }

  std::mutex mutex_;
  int status_ = EAI_AGAIN;
  addrinfo* found_ = nullptr;
  int done_[2] = {-1, -1};
};

[[noreturn]] void CannotConnect(const std::string& where, const std::string& why) {
  throw DoorError(error::kDeviceUnavailable, "cannot connect to " + where + ": " + why);
}

// A connected TCP socket of the door's own, non-blocking; -1 with errno
// (EINTR when the host signalled meanwhile).
int ConnectOnce(const addrinfo& address, SteadyClock::time_point deadline) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address.ai_protocol);
  if (fd < 0) return -1;
  int err = 0;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      socklen_t length = sizeof err;
      switch (WaitFor(fd, POLLOUT, deadline)) {
        case Wait::kTimedOut:
          err = ETIMEDOUT;
          break;
        case Wait::kSignalled:
          err = EINTR;
          break;
        case Wait::kReady:
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
          break;
      }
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
  const auto deadline = SteadyClock::now() + kConnectTimeout;
  const auto lookup = Lookup::Start(request.host, std::to_string(request.port));
  if (!lookup) CannotConnect(where, ErrnoText(errno));
  switch (WaitFor(lookup->Descriptor(), POLLIN, deadline)) {
    case Wait::kTimedOut:
      CannotConnect(where, "no answer from the name service within " +
                               std::to_string(kConnectTimeout.count()) + " seconds");
    case Wait::kSignalled:
      CannotConnect(where, "given up at the host's signal");
    case Wait::kReady:
      break;
  }
  if (lookup->Status() != 0) CannotConnect(where, ::gai_strerror(lookup->Status()));
  int fd = -1;
  int err = 0;
  for (const addrinfo* a = lookup->Found(); a != nullptr && fd < 0; a = a->ai_next) {
    fd = ConnectOnce(*a, deadline);
    if (fd >= 0) break;
    err = errno;
    if (err == EINTR) CannotConnect(where, "given up at the host's signal");
  }
  if (fd < 0) CannotConnect(where, ErrnoText(err));
  return OpenDescriptorLine({Backend::kSocket, fd, fd, true, telnet}, tuning);
}

}  // namespace echoreq::linux_line
