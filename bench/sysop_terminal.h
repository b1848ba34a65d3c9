// A pseudo-terminal of 80 x 25 standing in for the sysop's terminal, on
// which the door's console draws: a thread of the benchmark reads
// everything drawn, counts it and keeps it for the check.
#pragma once

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace echoreq::bench {

class SysopTerminal {
 public:
  SysopTerminal() {
    char name[128];
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (::openpty(&master_, &slave_, name, nullptr, &size) != 0) std::abort();
    name_ = name;
    reader_ = std::thread([this] {
      char buffer[65536];
      while (!stop_.load()) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const std::lock_guard<std::mutex> hold(drawn_lock_);
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
          bytes_ += n;
          drawn_.append(buffer, static_cast<std::size_t>(n));
        }
      }
    });
  }
  // What the door drew since the last call, up to now: a mark written to
  // the same terminal arrives after everything drawn before it (the
  // console never sends a NUL). A door in another process must have
  // finished drawing first (it draws before it waits for a key).
  std::string TakeDrawn() {
    static constexpr std::string_view kMark{"\0drawn\0", 7};
    if (::write(slave_, kMark.data(), kMark.size()) != static_cast<ssize_t>(kMark.size()))
      std::abort();
    ++marks_;
    for (;;) {
      {
        const std::lock_guard<std::mutex> hold(drawn_lock_);
        const std::size_t at = drawn_.find(kMark);
        if (at != std::string::npos) {
          std::string out = drawn_.substr(0, at);
          drawn_.erase(0, at + kMark.size());
          return out;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The bytes the door drew.
  std::int64_t Bytes() const { return bytes_.load() - marks_ * 7; }

  ~SysopTerminal() {
    stop_.store(true);
    reader_.join();
    ::close(slave_);
    ::close(master_);
  }
  const std::string& Name() const { return name_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> bytes_{0};
  std::int64_t marks_ = 0;
  std::mutex drawn_lock_;
  std::string drawn_;
  std::thread reader_;
};

}  // namespace echoreq::bench
