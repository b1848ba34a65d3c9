#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/linux_signals.h"

namespace echoreq {
namespace {

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Writes everything unless the terminal stays full for `patience_ms` (the
// descriptor does not block while the console is raw).
bool WriteAll(int fd, std::string_view bytes, int patience_ms = 2000) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) return false;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, patience_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(p.revents & POLLOUT)) return false;
  }
  return true;
}

// The coarse monotonic clock: a few nanoseconds to read, in steps of a few
// milliseconds, which is all the frame of the coalesced drawing needs; it is
// read after every text the door shows.
std::chrono::nanoseconds CoarseNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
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
  file_flags_ = ::fcntl(fd_, F_GETFL);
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
  // Drawing writes without blocking, so that a terminal that stops reading
  // costs at most the write's patience. The flag belongs to the descriptor
  // the shell is given too, so it is only set while the door draws.
  if (raw_ && file_flags_ >= 0) ::fcntl(fd_, F_SETFL, file_flags_ | O_NONBLOCK);
  presenter_.Invalidate();
  redraw_ = true;
}

void Console::Suspend() {
  if (!raw_) return;
  WriteAll(fd_, "\x1b[0m\r\n");
  if (file_flags_ >= 0) ::fcntl(fd_, F_SETFL, file_flags_);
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

void Console::CheckSize(bool ask_terminal) {
  const bool resized = TakeWindowResize();
  if (!resized && !ask_terminal) return;
  winsize size{};
  int rows = 0, columns = 0;
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  if (resized || rows != rows_ || columns != columns_) redraw_ = true;
  rows_ = rows;
  columns_ = columns;
}

bool Console::TooSmall() const {
  // A terminal that gives no size (0) is taken to be large enough.
  return (rows_ > 0 && rows_ < kScreenRows) || (columns_ > 0 && columns_ < kScreenColumns);
}

void Console::Present(VideoCells& cells) {
  if (!raw_ || gone_) return;
  // A console that is not the door's controlling terminal never sends the
  // signal: its size is asked for here, before every key wait.
  CheckSize(true);
  Draw(cells);
}

void Console::PresentCoalesced(VideoCells& cells) {
  if (!raw_ || gone_) return;
  CheckSize(false);
  // Everything to draw (the first drawing, after a resume or a resize) goes
  // at once.
  if (!redraw_ && (!cells.AnyChanged() || CoarseNow() - drawn_at_ < frame_)) return;
  Draw(cells);
}

void Console::Draw(VideoCells& cells) {
  if (TooSmall()) {
    // One line instead of a garbled screen; the cells wait, and are drawn
    // in full once the terminal is large enough.
    cells.ClearChanges();
    if (!redraw_) return;
    // What is needed first, so that a narrow terminal still shows it.
    std::string line = "echoreq needs " + std::to_string(kScreenColumns) + " x " +
                       std::to_string(kScreenRows) + "; this console is " +
                       std::to_string(columns_) + " x " + std::to_string(rows_);
    line.resize(std::min(line.size(), static_cast<std::size_t>(columns_)));
    WriteAll(fd_, "\x1b[0m\x1b[H\x1b[2J" + line);
    drawn_at_ = CoarseNow();
    redraw_ = false;
    small_ = true;
    return;
  }
  if (small_) redraw_ = true;
  small_ = false;
  if (!cells.AnyChanged() && !redraw_) return;
  const bool full = redraw_;
  // A full redraw starts from a blank terminal, so that whatever lies right
  // of and below the 80 x 25 cells is blank too.
  bool written = !full || WriteAll(fd_, "\x1b[0m\x1b[H\x1b[2J");
  // A terminal that takes nothing for a while loses this update; the next
  // one draws everything.
  written = written && WriteAll(fd_, presenter_.Render(cells, full));
  redraw_ = !written;
  if (redraw_) presenter_.Invalidate();
  drawn_at_ = CoarseNow();
}

}  // namespace echoreq
