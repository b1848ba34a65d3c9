#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/linux_signals.h"

namespace echoreq {
namespace {

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Writes everything unless the terminal stays full for `patience_ms`.
bool WriteAll(int fd, std::string_view bytes, int patience_ms = 2000) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, patience_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(p.revents & POLLOUT)) return false;
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<Console> Console::Open(const std::string& device, std::string* why) {
  const char* path = device.empty() ? "/dev/tty" : device.c_str();
  const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (why) *why = std::string(path) + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!::isatty(fd)) {
    ::close(fd);
    if (why) *why = std::string(path) + " is not a terminal";
    return nullptr;
  }
  return std::unique_ptr<Console>(new Console(fd, true));
}

Console::Console(int fd, bool owns_fd) : fd_(fd), owns_fd_(owns_fd) {
  if (::tcgetattr(fd_, &saved_) == 0) {
    restore_slot_ = RegisterRestore(fd_, saved_);
    Resume();
  }
}

Console::~Console() {
  Suspend();
  UnregisterRestore(restore_slot_);
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
}

void Console::Resume() {
  termios raw = saved_;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSANOW, &raw) == 0) raw_ = true;
  presenter_.Invalidate();
  redraw_ = true;
}

void Console::Suspend() {
  if (!raw_) return;
  WriteAll(fd_, "\x1b[0m\r\n");
  ::tcsetattr(fd_, TCSANOW, &saved_);
  raw_ = false;
}

void Console::ReadAvailable() {
  if (gone_) return;
  char buffer[256];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    if (!(p.revents & POLLIN)) {
      // The sysop's terminal has gone; the door goes on headless.
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) gone_ = true;
      break;
    }
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    if (n <= 0) {
      gone_ = true;
      break;
    }
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    last_byte_ms_ = NowMs();
  }
}

bool Console::Idle() const {
  return NowMs() - last_byte_ms_ > kEscapeWaitMs;
}

int Console::BiosReadKey() {
  ReadAvailable();
  if (auto key = decoder_.Next(Idle())) return key->Code();
  return 0;
}

bool Console::BiosKeyWaiting() {
  ReadAvailable();
  if (!decoder_.Pending()) return false;
  // A lone ESC counts once the console has been quiet for a moment.
  ConsoleKeyDecoder probe = decoder_;
  return probe.Next(Idle()).has_value();
}

bool Console::AltHeld() {
  ReadAvailable();
  ConsoleKeyDecoder probe = decoder_;
  auto key = probe.Next(Idle());
  return key && key->alt;
}

void Console::Present(VideoCells& cells) {
  if (!raw_ || gone_) return;
  if (!cells.AnyChanged() && !redraw_) return;
  // A terminal that takes nothing for a while loses this update; the next
  // one draws everything.
  redraw_ = !WriteAll(fd_, presenter_.Render(cells, redraw_));
  if (redraw_) presenter_.Invalidate();
}

}  // namespace echoreq
