#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace echoreq {
namespace {

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::unique_ptr<Console> Console::Open(const std::string& device) {
  const char* path = device.empty() ? "/dev/tty" : device.c_str();
  const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!::isatty(fd)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<Console>(new Console(fd, true));
}

Console::Console(int fd, bool owns_fd) : fd_(fd), owns_fd_(owns_fd) {
  if (::tcgetattr(fd_, &saved_) == 0) Resume();
}

Console::~Console() {
  Suspend();
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
}

void Console::Resume() {
  termios raw = saved_;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSANOW, &raw) == 0) raw_ = true;
  presenter_.Invalidate();
}

void Console::Suspend() {
  if (!raw_) return;
  WriteAll(fd_, "\x1b[0m\r\n");
  ::tcsetattr(fd_, TCSANOW, &saved_);
  raw_ = false;
}

void Console::ReadAvailable() {
  char buffer[256];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    last_byte_ms_ = NowMs();
  }
}

int Console::BiosReadKey() {
  ReadAvailable();
  const bool idle = NowMs() - last_byte_ms_ > 30;
  if (auto key = decoder_.Next(idle)) return key->Code();
  return 0;
}

bool Console::BiosKeyWaiting() {
  ReadAvailable();
  if (!decoder_.Pending()) return false;
  // A lone ESC counts once the console has been quiet for a moment.
  ConsoleKeyDecoder probe = decoder_;
  return probe.Next(NowMs() - last_byte_ms_ > 30).has_value();
}

bool Console::AltHeld() {
  ReadAvailable();
  ConsoleKeyDecoder probe = decoder_;
  auto key = probe.Next(NowMs() - last_byte_ms_ > 30);
  return key && key->alt;
}

void Console::Present(VideoCells& cells) {
  if (!raw_) return;
  if (!cells.AnyChanged()) return;
  WriteAll(fd_, presenter_.Render(cells));
}

}  // namespace echoreq
