#include "platform/linux_descriptor_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/linux_signals.h"
#include "protocol/telnet.h"

namespace echoreq::linux_line {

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

void MakeRaw(termios& t) {
  ::cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// The time as the output gathering looks at it on every send: the coarse
// monotonic clock, exact to a few milliseconds against a frame of 20, and a
// fraction of the cost of the exact one. The same clock as SteadyClock's.
SteadyClock::time_point CoarseNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return SteadyClock::time_point(std::chrono::duration_cast<SteadyClock::duration>(
      std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
}

constexpr std::size_t kReadChunk = 4096;
// An input flush on a pipe or socket discards at most this much of what is
// already there, so that a flooding caller cannot hold the door in it.
constexpr std::size_t kFlushLimit = 256 * 1024;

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

// How bytes reach the output descriptor without ever blocking the door.
enum class WriteMode {
  kSend,    // a socket: send() with MSG_DONTWAIT
  kOwn,     // a description of the door's own, non-blocking from the start
  kToggle,  // shared with the host and no own one to be had: O_NONBLOCK
            // only for the moment of each write
};

// A description of the pipe or terminal on `fd` that is the door's alone,
// opened non-blocking, so that the door never changes the mode of one it
// shares with the host (and with its own standard error). -1 when there is
// none to be had (a socket, a file, no /proc, no permission).
int OpenOwnDescription(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int own = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return -1;
  struct stat again {};
  const bool same = ::fstat(own, &again) == 0 && again.st_mode == st.st_mode &&
                    again.st_rdev == st.st_rdev && again.st_dev == st.st_dev &&
                    again.st_ino == st.st_ino;
  if (!same) {
    ::close(own);
    return -1;
  }
  return own;
}

// What the door sends is gathered and handed to the descriptor in blocks of
// about this size: one write each while the caller keeps up.
constexpr std::size_t kSendBlock = 16 * 1024;
// Output gathered for this long goes out with the next send or look at the
// line, so that text printed slowly reaches the caller as it comes.
constexpr auto kSendFrame = std::chrono::milliseconds(20);
// At the end of the call, or before a hang-up, a caller that takes nothing
// is given this long for what is left.
constexpr int kClosePatienceMs = 2000;
// Once the host asks the door to end, what is left has this long to go out.
constexpr int kTerminationGraceMs = 500;
// Telnet answers the door owes the client take no room in the receive
// buffer; while this much of them waits for a client that does not read,
// the door reads nothing more from it, so that a caller who sends requests
// without end and reads nothing holds only this much of the door's memory.
constexpr std::size_t kAnswerBound = 4096;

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
    out_.reserve(2 * kSendBlock);
    const int flags = ::fcntl(out_fd, F_GETFL);
    if (IsSocket(out_fd)) {
      write_mode_ = WriteMode::kSend;
    } else if (flags >= 0 && (flags & O_NONBLOCK)) {
      write_mode_ = WriteMode::kOwn;  // opened by the door, or already so
    } else if (const int own = OpenOwnDescription(out_fd); own >= 0) {
      write_mode_ = WriteMode::kOwn;
      out_fd_ = own;
      owns_out_ = true;
    }
    out_is_terminal_ = ::isatty(out_fd_) == 1;
    if (telnet) {
      telnet_.emplace();
      Queue(telnet_->Opening());
    }
  }
  ~FdLine() override { Close(); }

  TerminalMode& in_mode() { return in_mode_; }
  TerminalMode& out_mode() { return out_mode_; }

  void Send(std::string_view bytes) override {
    if (closed_ || GoneForGood()) return;
    const auto now = CoarseNow();
    if (out_.empty()) oldest_ = now;
    if (telnet_)
      TelnetEncode(bytes, out_);
    else
      out_.append(bytes);
    if (out_.size() >= kSendBlock || now - oldest_ >= kSendFrame)
      FlushOut(tuning_.stall_timeout_ms);
  }

  void Flush() override {
    if (!closed_) FlushOut(tuning_.stall_timeout_ms);
  }

  bool CharsWaiting() override {
    SendIfWaited();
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
    SendIfWaited();
    if (GoneForGood()) return true;
    if (DcdLow()) return true;
    Fill();  // sees end of file and hang-up
    return carrier_lost_;
  }

  bool CarrierLostKnown() const override {
    return !closed_ && (carrier_lost_ || HangupSignalled());
  }

  void SetDtr(bool raised) override {
    if (closed_) return;
    // What was sent before the hang-up reaches the caller first.
    if (!raised) FlushOut(std::min(tuning_.stall_timeout_ms, kClosePatienceMs));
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
    if (telnet_) telnet_->Reset();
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
    if (closed_) return;
    if (!telnet_) {
      out_.clear();
      if (out_is_terminal_) ::tcflush(out_fd_, TCOFLUSH);
      return;
    }
    // Telnet: the door's answers and requests must still reach the client.
    // The kernel's queue is left alone, since a flush there could cut a
    // command or a doubled 255 in two.
    KeepTelnetCommands();
  }

  void SetCarrierWatch(bool on) override { carrier_watch_ = on; }

  void Close() override {
    if (closed_) return;
    FlushOut(std::min(tuning_.stall_timeout_ms, kClosePatienceMs));
    closed_ = true;
    out_mode_.Restore();
    in_mode_.Restore();
    if (owns_out_) ::close(out_fd_);
    if (owns_fd_) ::close(in_fd_);
  }

  RoundTrip RoundTripTime() const override {
    if (!telnet_) return {};
    if (!round_trip_) return {RoundTrip::State::kPending};
    return {RoundTrip::State::kMeasured, static_cast<int>(round_trip_->count())};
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

  // What has waited a frame goes out. The door looks at the line (for keys,
  // for the carrier) also in the middle of long work, such as a search
  // through a large list: what it printed before reaches the caller then.
  void SendIfWaited() {
    if (!out_.empty() && CoarseNow() - oldest_ >= kSendFrame) FlushOut(tuning_.stall_timeout_ms);
  }

  // Adds bytes that go out as they are (telnet commands).
  void Queue(std::string_view bytes) {
    if (bytes.empty()) return;
    if (out_.empty()) oldest_ = CoarseNow();
    out_.append(bytes);
  }

  // Hands everything gathered to the descriptor: one write while the caller
  // keeps up; otherwise the rest goes out as room appears. Gives up, and
  // the carrier counts as lost, when `patience_ms` pass without a byte
  // taken, when the caller is gone, or once the door is asked to end and
  // its grace has passed. Returns with nothing gathered either way.
  void FlushOut(int patience_ms) {
    if (out_.empty() || flushing_) return;
    flushing_ = true;
    std::size_t sent = 0;
    if (!GoneForGood() && !(carrier_watch_ && DcdLow())) {
      auto last_progress = SteadyClock::now();
      while (sent < out_.size()) {
        const std::size_t want = out_.size() - sent;
        const ssize_t written = WriteSome(out_.data() + sent, want);
        if (written > 0) {
          sent += static_cast<std::size_t>(written);
          last_progress = SteadyClock::now();
          if (telnet_ && !opening_sent_) NoteOpeningSent(last_progress);
          if (static_cast<std::size_t>(written) == want) continue;  // more may have come meanwhile
        } else if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          carrier_lost_ = true;  // EPIPE, EIO, ECONNRESET: the caller is gone
          break;
        }
        // The descriptor took what it had room for.
        if (!WaitForRoom(last_progress, patience_ms)) break;
      }
    }
    if (sent == out_.size() && telnet_) telnet_->RepliesSent();
    out_.clear();
    answers_waiting_ = 0;
    flushing_ = false;
  }

  // Whether the door takes in more of what the caller sends: while the
  // receive buffer has room, and while the telnet answers waiting to go out
  // stay below their bound.
  bool ReadRoom(std::size_t answers_pending = 0) const {
    return count_ < buffer_.size() && answers_waiting_ + answers_pending < kAnswerBound;
  }

  // Waits until the output descriptor has room, taking in what arrives
  // meanwhile so that a far end that writes before it reads cannot stall
  // both sides. False when sending must give up.
  bool WaitForRoom(SteadyClock::time_point last_progress, int patience_ms) {
    for (;;) {
      if (GoneForGood()) return false;
      const auto now = SteadyClock::now();
      auto deadline = last_progress + std::chrono::milliseconds(patience_ms);
      const bool terminating = TerminationSignalled();
      if (terminating) {
        if (!termination_deadline_)
          termination_deadline_ = now + std::chrono::milliseconds(kTerminationGraceMs);
        deadline = std::min(deadline, *termination_deadline_);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      if (left.count() <= 0) {
        carrier_lost_ = true;  // stuck, or the door must end: the call is over
        return false;
      }
      pollfd fds[3] = {{out_fd_, POLLOUT, 0}};
      nfds_t n = 1;
      const nfds_t in_at = ReadRoom() ? n++ : 0;
      if (in_at) fds[in_at] = {in_fd_, POLLIN, 0};
      // Until the door is asked to end (or the caller is gone), a signal
      // ends the wait at once, even one that came just before it.
      const nfds_t signal_at = !terminating && SignalDescriptor() >= 0 ? n++ : 0;
      if (signal_at) fds[signal_at] = {SignalDescriptor(), POLLIN, 0};
      if (::poll(fds, n, static_cast<int>(left.count())) < 0) {
        if (errno == EINTR) continue;
        carrier_lost_ = true;
        return false;
      }
      if (in_at && fds[in_at].revents) Fill();
      if (carrier_lost_) return false;
      if (fds[0].revents & POLLNVAL) {
        carrier_lost_ = true;
        return false;
      }
      if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) return true;  // the write tells which
    }
  }

  ssize_t WriteSome(const char* data, std::size_t size) {
    switch (write_mode_) {
      case WriteMode::kSend:
        return ::send(out_fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
      case WriteMode::kOwn:
        return ::write(out_fd_, data, size);
      case WriteMode::kToggle:
        break;
    }
    const int flags = ::fcntl(out_fd_, F_GETFL);
    const bool toggle = flags >= 0 && !(flags & O_NONBLOCK);
    if (toggle) ::fcntl(out_fd_, F_SETFL, flags | O_NONBLOCK);
    const ssize_t written = ::write(out_fd_, data, size);
    const int saved_errno = errno;
    if (toggle) ::fcntl(out_fd_, F_SETFL, flags);
    errno = saved_errno;
    return written;
  }

  // Drops the door's data from what is gathered and keeps the telnet
  // commands. What is gathered always begins with a whole command or data
  // byte, since a flush sends all of it or gives all of it up.
  void KeepTelnetCommands() {
    std::string kept;
    for (std::size_t i = 0; i < out_.size();) {
      std::size_t length = 1;
      if (static_cast<std::uint8_t>(out_[i]) == telnet::kIac && i + 1 < out_.size()) {
        const auto verb = static_cast<std::uint8_t>(out_[i + 1]);
        length = verb >= telnet::kWill && verb <= telnet::kDont ? 3 : 2;  // else a doubled 255
      }
      if (length == 3) kept.append(out_, i, length);
      i += length;
    }
    out_ = std::move(kept);
  }

  // Takes in what the descriptor has, up to the buffer's bound and no more
  // than a buffer's worth at a time, so that a caller who sends telnet
  // commands without end (they take no room) cannot hold the door here.
  void Fill() {
    if (closed_ || carrier_lost_) return;
    char raw[kReadChunk];
    std::string& replies = replies_;
    replies.clear();
    for (std::size_t taken = 0; taken < buffer_.size() && ReadRoom(replies.size());) {
      pollfd p{in_fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, 0);
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (ready == 0) break;
      if (!(p.revents & POLLIN)) {
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) carrier_lost_ = true;
        break;
      }
      const std::size_t room = buffer_.size() - count_;
      const ssize_t n = ::read(in_fd_, raw, room < sizeof raw ? room : sizeof raw);
      if (n == 0) {
        carrier_lost_ = true;  // end of file: the far end has gone
        break;
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) carrier_lost_ = true;  // EIO: hung up
        break;
      }
      taken += static_cast<std::size_t>(n);
      std::string_view got(raw, static_cast<std::size_t>(n));
      if (telnet_) {
        decoded_.clear();
        telnet_->Decode(got, decoded_, replies);
        got = decoded_;
        if (opening_sent_ && !round_trip_ && telnet_->answers() > answers_at_opening_)
          round_trip_ = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() -
                                                                              *opening_sent_);
      }
      for (char c : got) {
        buffer_[(head_ + count_) % buffer_.size()] = static_cast<std::uint8_t>(c);
        ++count_;
      }
    }
    if (!replies.empty() && !carrier_lost_) {
      // Answers go out at once, after what the door sent before them (from
      // within a send that waits for room: with the rest of it).
      Queue(replies);
      answers_waiting_ += replies.size();
      FlushOut(tuning_.stall_timeout_ms);
    }
  }

  // The opening's requests begin what is gathered first, so its first write
  // sends them. The client's first answer after it measures the round trip;
  // one that came before (a request of the client's own that crossed the
  // door's) tells nothing of it.
  void NoteOpeningSent(SteadyClock::time_point when) {
    opening_sent_ = when;
    answers_at_opening_ = telnet_->answers();
  }

  Backend backend_;
  int in_fd_;
  int out_fd_;
  bool owns_fd_;
  bool owns_out_ = false;
  WriteMode write_mode_ = WriteMode::kToggle;
  bool out_is_terminal_ = false;
  LineTuning tuning_;
  std::optional<TelnetFilter> telnet_;
  std::optional<SteadyClock::time_point> opening_sent_;
  int answers_at_opening_ = 0;
  std::optional<std::chrono::milliseconds> round_trip_;
  std::vector<std::uint8_t> buffer_;  // a ring of received bytes
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::string out_;                  // gathered for the caller, not yet handed over
  std::size_t answers_waiting_ = 0;  // telnet answers among out_
  std::string decoded_;              // Fill's scratch, kept for its room
  std::string replies_;
  SteadyClock::time_point oldest_{};
  bool flushing_ = false;
  std::optional<SteadyClock::time_point> termination_deadline_;
  bool carrier_lost_ = false;
  bool carrier_watch_ = false;
  bool closed_ = false;
  TerminalMode in_mode_;
  TerminalMode out_mode_;
};

}  // namespace

std::unique_ptr<Line> OpenDescriptorLine(const Descriptors& descriptors, const LineTuning& tuning,
                                         const TerminalSetup& in_setup,
                                         const TerminalSetup& out_setup) {
  auto line = std::make_unique<FdLine>(descriptors.backend, descriptors.in_fd, descriptors.out_fd,
                                       descriptors.owns, descriptors.telnet, tuning);
  if (in_setup) line->in_mode().Apply(descriptors.in_fd, in_setup);
  if (out_setup) line->out_mode().Apply(descriptors.out_fd, out_setup);
  return line;
}

}  // namespace echoreq::linux_line
