#include "platform/linux_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/linux_signals.h"
#include "platform/telnet.h"

namespace echoreq {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Bytes handed to a terminal or pipe in one write: small enough that a
// descriptor reporting room for output takes it without waiting.
constexpr std::size_t kWriteChunk = 256;
constexpr std::size_t kReadChunk = 4096;
// An input flush on a pipe or socket discards at most this much of what is
// already there, so that a flooding caller cannot hold the door in it.
constexpr std::size_t kFlushLimit = 256 * 1024;

std::string ErrnoText(int err) {
  return std::strerror(err);
}

bool IsOpenDescriptor(int fd) {
  return fd >= 0 && ::fcntl(fd, F_GETFD) != -1;
}

bool IsSocket(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int type = 0;
  socklen_t length = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
}

bool SameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A terminal's settings changed for the call, put back at Close (and by the
// signal handlers and at exit, through the restore registry).
class TerminalMode {
 public:
  // Takes the current settings of `fd` and applies what `adjust` makes of
  // them. False when `fd` is not a terminal.
  template <typename Adjust>
  bool Apply(int fd, Adjust adjust) {
    termios current{};
    if (::tcgetattr(fd, &current) != 0) return false;
    fd_ = fd;
    saved_ = current;
    slot_ = RegisterRestore(fd, saved_);
    termios wanted = current;
    adjust(wanted);
    ::tcsetattr(fd, TCSANOW, &wanted);
    return true;
  }
  void Restore() {
    if (fd_ < 0) return;
    ::tcsetattr(fd_, TCSANOW, &saved_);
    UnregisterRestore(slot_);
    fd_ = -1;
    slot_ = -1;
  }
  bool Active() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  int slot_ = -1;
  termios saved_{};
};

void MakeRaw(termios& t) {
  ::cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

// 8N1, the speed left alone, no modem-line hang-up (the carrier is read from
// DCD instead), and the handshake: 1 XON/XOFF both ways, 2 CTS/RTS, 3 both.
void MakeSerial(termios& t, int handshake) {
  MakeRaw(t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (handshake == 1 || handshake == 3) t.c_iflag |= IXON | IXOFF;
  if (handshake == 2 || handshake == 3) t.c_cflag |= CRTSCTS;
}

enum class Backend { kStream, kSerial, kSocket };

class FdLine final : public Line {
 public:
  FdLine(Backend backend, int in_fd, int out_fd, bool owns_fd, bool telnet,
         const LineTuning& tuning)
      : backend_(backend),
        in_fd_(in_fd),
        out_fd_(out_fd),
        owns_fd_(owns_fd),
        tuning_(tuning),
        buffer_(tuning.receive_bound == 0 ? 1 : tuning.receive_bound) {
    if (telnet) decoder_.emplace();
  }
  ~FdLine() override { Close(); }

  TerminalMode& in_mode() { return in_mode_; }
  TerminalMode& out_mode() { return out_mode_; }

  void Send(std::string_view bytes) override {
    if (closed_ || GoneForGood()) return;
    if (carrier_watch_ && DcdLow()) return;
    std::string encoded;
    if (decoder_) {
      encoded = TelnetEncode(bytes);
      bytes = encoded;
    }
    std::size_t done = 0;
    auto last_progress = SteadyClock::now();
    while (done < bytes.size()) {
      const auto idle =
          std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - last_progress)
              .count();
      if (idle >= tuning_.stall_timeout_ms) {
        carrier_lost_ = true;  // stuck: the call is over
        return;
      }
      // Wait for room, taking in what arrives meanwhile so that a far end
      // that writes before it reads cannot stall both sides.
      const bool room_in = count_ < buffer_.size();
      pollfd fds[2] = {{out_fd_, POLLOUT, 0}, {in_fd_, POLLIN, 0}};
      nfds_t n = 1;
      if (room_in) {
        if (in_fd_ == out_fd_)
          fds[0].events |= POLLIN;
        else
          n = 2;
      }
      const int timeout = static_cast<int>(tuning_.stall_timeout_ms - idle);
      if (::poll(fds, n, timeout) < 0) {
        if (errno == EINTR) continue;
        carrier_lost_ = true;
        return;
      }
      if (room_in && ((fds[0].revents | (n == 2 ? fds[1].revents : 0)) & POLLIN)) Fill();
      if (carrier_lost_) return;
      if (fds[0].revents & POLLNVAL) {
        carrier_lost_ = true;
        return;
      }
      if (!(fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) continue;
      const ssize_t written = WriteSome(bytes.substr(done));
      if (written > 0) {
        done += static_cast<std::size_t>(written);
        last_progress = SteadyClock::now();
      } else if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        carrier_lost_ = true;  // EPIPE, EIO, ECONNRESET: the caller is gone
        return;
      }
    }
  }

  bool CharsWaiting() override {
    if (count_ == 0) Fill();
    return count_ > 0;
  }

  int Read() override {
    if (!CharsWaiting()) return -1;
    const std::uint8_t byte = buffer_[head_];
    head_ = (head_ + 1) % buffer_.size();
    --count_;
    return byte;
  }

  bool CarrierLost() override {
    if (closed_) return false;
    if (GoneForGood()) return true;
    if (DcdLow()) return true;
    Fill();  // sees end of file and hang-up
    return carrier_lost_;
  }

  void SetDtr(bool raised) override {
    if (closed_) return;
    if (backend_ == Backend::kSerial) {
      int bits = TIOCM_DTR;
      ::ioctl(in_fd_, raised ? TIOCMBIS : TIOCMBIC, &bits);
    } else if (backend_ == Backend::kSocket && !raised) {
      // A socket has no DTR; cutting the connection is its hang-up.
      ::shutdown(in_fd_, SHUT_RDWR);
      carrier_lost_ = true;
    }
    // The standard streams: the host owns the connection; nothing to drop.
  }

  void FlushInput() override {
    head_ = 0;
    count_ = 0;
    if (decoder_) decoder_->Reset();
    if (closed_ || carrier_lost_) return;
    if (::isatty(in_fd_)) {
      ::tcflush(in_fd_, TCIFLUSH);
      return;
    }
    char scratch[kReadChunk];
    for (std::size_t dropped = 0; dropped < kFlushLimit;) {
      pollfd p{in_fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
      const ssize_t n = ::read(in_fd_, scratch, sizeof scratch);
      if (n <= 0) break;
      dropped += static_cast<std::size_t>(n);
    }
  }

  void PurgeOutput() override {
    if (!closed_ && ::isatty(out_fd_)) ::tcflush(out_fd_, TCOFLUSH);
  }

  void SetCarrierWatch(bool on) override { carrier_watch_ = on; }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    out_mode_.Restore();
    in_mode_.Restore();
    if (owns_fd_) ::close(in_fd_);
  }

  int PollDescriptor() const override {
    // A line that has ended would wake every wait at once.
    return closed_ || carrier_lost_ || count_ >= buffer_.size() ? -1 : in_fd_;
  }

 private:
  bool GoneForGood() {
    if (HangupSignalled()) carrier_lost_ = true;
    return carrier_lost_;
  }

  // DCD low on a serial device whose modem lines can be read.
  bool DcdLow() {
    if (backend_ != Backend::kSerial) return false;
    int status = 0;
    if (::ioctl(in_fd_, TIOCMGET, &status) != 0) return false;  // a pty has none
    return !(status & TIOCM_CAR);
  }

  ssize_t WriteSome(std::string_view bytes) {
    if (backend_ == Backend::kSocket)
      return ::send(out_fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    const std::size_t n = bytes.size() < kWriteChunk ? bytes.size() : kWriteChunk;
    // The descriptor may be shared with the host, so it is made non-blocking
    // only for the moment of the write.
    const int flags = ::fcntl(out_fd_, F_GETFL);
    const bool toggle = flags >= 0 && !(flags & O_NONBLOCK);
    if (toggle) ::fcntl(out_fd_, F_SETFL, flags | O_NONBLOCK);
    const ssize_t written = ::write(out_fd_, bytes.data(), n);
    const int saved_errno = errno;
    if (toggle) ::fcntl(out_fd_, F_SETFL, flags);
    errno = saved_errno;
    return written;
  }

  // Takes in what the descriptor has, up to the buffer's bound.
  void Fill() {
    if (closed_ || carrier_lost_) return;
    char raw[kReadChunk];
    std::string decoded;
    while (count_ < buffer_.size()) {
      pollfd p{in_fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, 0);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (ready == 0) return;
      if (!(p.revents & POLLIN)) {
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) carrier_lost_ = true;
        return;
      }
      const std::size_t room = buffer_.size() - count_;
      const ssize_t n = ::read(in_fd_, raw, room < sizeof raw ? room : sizeof raw);
      if (n == 0) {
        carrier_lost_ = true;  // end of file: the far end has gone
        return;
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) carrier_lost_ = true;  // EIO: hung up
        return;
      }
      std::string_view got(raw, static_cast<std::size_t>(n));
      if (decoder_) {
        decoded.clear();
        decoder_->Decode(got, decoded);
        got = decoded;
      }
      for (char c : got) {
        buffer_[(head_ + count_) % buffer_.size()] = static_cast<std::uint8_t>(c);
        ++count_;
      }
    }
  }

  Backend backend_;
  int in_fd_;
  int out_fd_;
  bool owns_fd_;
  LineTuning tuning_;
  std::optional<TelnetDecoder> decoder_;
  std::vector<std::uint8_t> buffer_;  // a ring of received bytes
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool carrier_lost_ = false;
  bool carrier_watch_ = false;
  bool closed_ = false;
  TerminalMode in_mode_;
  TerminalMode out_mode_;
};

std::unique_ptr<Line> OpenSerial(const LineRequest& request, const LineTuning& tuning) {
  int fd = request.descriptor;
  bool owns = false;
  std::string name = request.device;
  if (fd >= 0) {
    if (!IsOpenDescriptor(fd))
      throw DoorError(error::kDeviceUnavailable,
                      "serial descriptor " + std::to_string(fd) + " is not open");
    name = "descriptor " + std::to_string(fd);
  } else {
    if (name.empty() && request.port >= 1 && request.port <= 4)
      name = "/dev/ttyS" + std::to_string(request.port - 1);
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
  auto line = std::make_unique<FdLine>(Backend::kSerial, fd, fd, owns, request.telnet, tuning);
  const int handshake = request.handshake;
  line->in_mode().Apply(fd, [handshake](termios& t) { MakeSerial(t, handshake); });
  return line;
}

std::unique_ptr<Line> OpenSocket(const LineRequest& request, const LineTuning& tuning) {
  const int fd = request.descriptor;
  if (!IsOpenDescriptor(fd))
    throw DoorError(error::kDeviceUnavailable,
                    "socket descriptor " + std::to_string(fd) + " is not open");
  if (!IsSocket(fd))
    throw DoorError(error::kDeviceUnavailable,
                    "descriptor " + std::to_string(fd) + " is not a socket");
  return std::make_unique<FdLine>(Backend::kSocket, fd, fd, false, request.telnet, tuning);
}

}  // namespace

std::unique_ptr<Line> OpenStreamLine(int in_fd, int out_fd, bool telnet, const LineTuning& tuning) {
  InstallSignalHandlers();  // a write to a vanished caller must not kill the door
  if (!IsOpenDescriptor(in_fd) || !IsOpenDescriptor(out_fd))
    throw DoorError(error::kDeviceUnavailable, "the caller's standard input or output is not open");
  const bool socket = IsSocket(in_fd) && in_fd == out_fd;
  auto line = std::make_unique<FdLine>(socket ? Backend::kSocket : Backend::kStream, in_fd, out_fd,
                                       false, telnet, tuning);
  // No echo, no line editing, no signals from the caller's keys, no newline
  // translation.
  line->in_mode().Apply(in_fd, MakeRaw);
  if (::isatty(out_fd) && !(::isatty(in_fd) && SameTerminal(in_fd, out_fd)))
    line->out_mode().Apply(out_fd, MakeRaw);
  return line;
}

std::unique_ptr<Line> OpenLinuxLine(const LineRequest& request, const LineTuning& tuning) {
  InstallSignalHandlers();
  switch (request.kind) {
    case LineRequest::Kind::kNone:
      return MakeNoLine();
    case LineRequest::Kind::kStdio:
      return OpenStreamLine(STDIN_FILENO, STDOUT_FILENO, request.telnet, tuning);
    case LineRequest::Kind::kSerialDevice:
      return OpenSerial(request, tuning);
    case LineRequest::Kind::kSocket:
      return OpenSocket(request, tuning);
  }
  throw DoorError(error::kDeviceUnavailable, "unknown line kind");
}

}  // namespace echoreq
