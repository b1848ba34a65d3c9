// What the whole-program benchmarks share: a program on a pseudo-terminal of
// its own, and one reader of its output that waits for a text across read
// boundaries and counts every byte.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/network_record.h"

namespace echoreq::bench {

using SteadyClock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// The door under test: ECHOREQ_BINARY, or the `echoreq` beside the benchmark.
inline std::string DoorBinary() {
  if (const char* named = std::getenv("ECHOREQ_BINARY"); named && *named) return named;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "echoreq").string();
}

// A new door directory `prefix`.XXXXXX with its netmail directory "nm/";
// its path with the trailing "/".
inline std::string NewDoorDirectory(const std::string& prefix) {
  std::string pattern = prefix + ".XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  std::filesystem::create_directories(pattern + "/nm");
  return pattern + "/";
}

// ECHOREQ.DAT in `root` with one network, Fidonet, whose echo list is
// `list` and whose netmail directory is root + "nm/" (record paths hold 40
// characters, so `root` is short).
inline void WriteOneNetwork(const std::string& root, const std::string& list) {
  NetworkRecord r;
  r.UplinkAddress = {2, 280, 5, 0};
  r.OwnAddress = {2, 280, 6, 0};
  r.AreaFixPassword = FixedWidth("AFIXPASS", 35);
  r.ListingPath = FixedWidth(list, 40);
  r.NetmailAttribute = 896;
  r.SysopSecurity = 100;
  r.NetworkName = FixedWidth("Fidonet", 40);
  r.NetmailPath = FixedWidth(root + "nm/", 40);
  r.UserSecurity = 10;
  r.RequestAllowance = 5;
  const auto record = EncodeRecord(r);
  std::ofstream(root + "ECHOREQ.DAT", std::ios::binary)
      .write(reinterpret_cast<const char*>(record.data()), record.size());
}

// Where the two sides of a whole-program benchmark run: the reader (this
// process) on one CPU and the program under test, with everything it
// starts, on another, both taken from the CPUs this process may use (as
// `taskset -c A,B` gives them). With a single CPU both share it; -1: not
// pinned.
struct CpuPlan {
  int reader = -1;
  int child = -1;

  static CpuPlan FromAffinity() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {};
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    if (cpus.empty()) return {};
    return {cpus.front(), cpus.size() > 1 ? cpus[1] : cpus.front()};
  }
  // Pins the calling thread to the reader's CPU.
  void PinReader() const { Pin(reader); }
  static void Pin(int cpu) {
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::sched_setaffinity(0, sizeof one, &one);
  }
};

// The peak resident memory of a running process (VmHWM), in KiB.
inline long PeakResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (in >> key) {
    long value = 0;
    if (key == "VmHWM:" && in >> value) return value;
  }
  return 0;
}

// The time the process has run, in seconds (the scheduler counts it in
// nanoseconds).
inline double RunTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double nanoseconds = 0;
  in >> nanoseconds;
  return nanoseconds / 1e9;
}

// A program on a new pty, the master kept here. `raw`: the slave in raw
// mode before the program starts, as the door puts it itself. `cpu`: the
// program runs on that CPU alone (-1: wherever this process may run).
struct PtyChild {
  PtyChild(const std::vector<std::string>& argv, bool raw, int cpu = -1) {
    pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
      CpuPlan::Pin(cpu);
      if (raw) {
        termios t{};
        ::tcgetattr(STDIN_FILENO, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
  }
  ~PtyChild() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (master >= 0) ::close(master);
  }
  void Send(std::string_view bytes) const {
    if (::write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("cannot write to the pty");
  }
  // Ends the program and reaps it.
  void Finish(int signo) {
    ::kill(pid, signo);
    char scratch[65536];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 2000) > 0 && ::read(master, scratch, sizeof scratch) > 0) {
    }
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }

  pid_t pid = -1;
  int master = -1;
};

// The one reader of both sides: large reads, a search for the awaited text
// across read boundaries, a count of every byte.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}

  // Reads until `text` came (true), or the end of the stream, or `timeout`.
  bool WaitFor(std::string_view text, double timeout = 30) {
    const auto deadline = SteadyClock::now() + Seconds(timeout);
    for (;;) {
      const auto at = pending_.find(text);
      if (at != std::string::npos) {
        pending_.erase(0, at + text.size());
        return true;
      }
      if (pending_.size() >= text.size()) pending_.erase(0, pending_.size() - text.size() + 1);
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
  }
  // Reads until nothing came for `quiet_ms`.
  void Settle(int quiet_ms) {
    while (ReadSome(quiet_ms)) {
    }
    pending_.clear();
  }
  // Reads to the end of the stream.
  void Drain() {
    while (ReadSome(30000)) {
    }
  }
  // Everything read from now on, what has come and not been awaited yet
  // first, into `out`, until it holds at least `n` bytes (true) or the
  // stream ends or `timeout` passes (false).
  bool Capture(std::string& out, std::size_t n, double timeout = 20) {
    out = std::move(pending_);
    pending_.clear();
    out.reserve(n + sizeof buffer_);
    const auto deadline = SteadyClock::now() + Seconds(timeout);
    while (out.size() < n) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()), out)) return false;
    }
    return true;
  }
  // Appends to `out` whatever else comes until nothing came for `quiet_ms`.
  void CaptureRest(std::string& out, int quiet_ms) {
    while (ReadSome(quiet_ms, out)) {
    }
  }
  std::size_t total() const { return total_; }

 private:
  bool ReadSome(int timeout_ms) { return ReadSome(timeout_ms, pending_); }
  bool ReadSome(int timeout_ms, std::string& into) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n <= 0) return false;  // EIO: the last holder of the slave has gone
    total_ += static_cast<std::size_t>(n);
    into.append(buffer_, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  std::string pending_;
  std::size_t total_ = 0;
  char buffer_[65536];
};

}  // namespace echoreq::bench
