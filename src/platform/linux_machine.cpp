#include "platform/linux_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/linux_line.h"
#include "platform/linux_signals.h"
#include "protocol/text.h"

extern char** environ;

namespace echoreq {
namespace {

// Nanoseconds since local midnight.
std::int64_t NanosecondsSinceMidnight() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The local time of a second is worked out once: the time zone's rules
  // are the costly part, and the watchdog reads the clock after every text
  // the door prints. localtime_r reads the zone once per process, so its
  // answer for a second never changes.
  thread_local time_t known_second = -1;
  thread_local std::int64_t known_since_midnight = 0;
  if (now.tv_sec != known_second) {
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    known_second = now.tv_sec;
    known_since_midnight = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  }
  return known_since_midnight * 1'000'000'000 + now.tv_nsec;
}

// Seconds since local midnight, with the fraction.
double SecondsSinceMidnight() {
  return static_cast<double>(NanosecondsSinceMidnight()) / 1e9;
}

constexpr double kSecondsPerTick = 86400.0 / kTicksPerDay;

double TicksNow() {
  return SecondsSinceMidnight() / kSecondsPerTick;
}

void SleepSeconds(double seconds) {
  if (seconds <= 0) return;
  // The fraction may round up to a whole second, which nanosleep refuses.
  const long nanoseconds =
      std::min(999'999'999L, static_cast<long>((seconds - std::floor(seconds)) * 1e9));
  timespec request{static_cast<time_t>(seconds), nanoseconds};
  while (::nanosleep(&request, &request) != 0 && errno == EINTR) {
  }
}

// The line of a local call: nothing goes out and nothing comes in, as with
// no line at all; but the caller sits at the sysop's console, so the call's
// carrier is the console's terminal, lost when it closes or hangs up.
class LocalLine final : public Line {
 public:
  explicit LocalLine(LinuxMachine& machine) : machine_(machine) {}
  void Send(std::string_view) override {}
  bool CharsWaiting() override { return false; }
  int Read() override { return -1; }
  bool CarrierLost() override { return machine_.ConsoleLost(); }
  bool CarrierLostKnown() const override { return machine_.ConsoleLostKnown(); }
  void SetDtr(bool) override {}
  void FlushInput() override {}
  void PurgeOutput() override {}
  void SetCarrierWatch(bool) override {}
  void Close() override {}
  bool IsOpen() const override { return false; }

 private:
  LinuxMachine& machine_;
};

class NoKeyboard final : public LocalKeyboard {
 public:
  int BiosReadKey() override { return 0; }
  bool BiosKeyWaiting() override { return false; }
  bool AltHeld() override { return false; }
};

bool SameDevice(int a, int b) {
  struct stat sa {
  }, sb{};
  if (a < 0 || b < 0 || ::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

class LinuxShell final : public Shell {
 public:
  explicit LinuxShell(LinuxMachine& machine) : machine_(machine) {}
  void RunInteractive() override;

 private:
  LinuxMachine& machine_;
};

}  // namespace

std::uint32_t LinuxClock::TickCount() {
  // Ticks = seconds x 1573040 / 86400 = nanoseconds x 98315 / 5400e9, in
  // whole numbers (a day and a leap second of nanoseconds times 98315 stay
  // below 2^64).
  const auto nanoseconds = static_cast<std::uint64_t>(NanosecondsSinceMidnight());
  const auto ticks = static_cast<std::uint32_t>(nanoseconds * 98315 / 5'400'000'000'000);
  static_assert(kTicksPerDay / 16 == 98315 && 86400 / 16 == 5400);
  return ticks >= kTicksPerDay ? kTicksPerDay - 1 : ticks;
}

void LinuxClock::DelayTicks(int n) {
  const long long ticks = n < 0 ? -static_cast<long long>(n) : n;
  if (ticks == 0) return;
  if (before_sleep) before_sleep();
  const double now = TicksNow();
  const double target = std::floor(now) + static_cast<double>(ticks);
  const double seconds = (target - now) * kSecondsPerTick;
  if (pause)
    pause(seconds);
  else
    SleepSeconds(seconds);
}

LocalDateTime LinuxClock::Now() {
  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  return LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour,        local.tm_min,     local.tm_sec};
}

LinuxMachine::LinuxMachine(LinuxMachineOptions options)
    : options_(std::move(options)), no_keyboard_(std::make_unique<NoKeyboard>()) {
  InstallSignalHandlers();
  shell_ = std::make_unique<LinuxShell>(*this);
  clock_.before_sleep = [this] { BeforeSleep(); };
  clock_.pause = [this](double seconds) { Pause(seconds); };
}

void LinuxMachine::Pause(double seconds) {
  // A hang-up or a request to end known before the pause began does not cut
  // it short (the notice shown for it stays for its pause); the line and the
  // console report no descriptor once they have ended.
  const bool signalled = HangupSignalled() || TerminationSignalled();
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  for (;;) {
    pollfd fds[3];
    nfds_t count = 0;
    // Only the end of the far side wakes the pause, never its keys.
    if (line().PollDescriptor() >= 0) fds[count++] = pollfd{line().PollDescriptor(), POLLRDHUP, 0};
    if (local_mode_ && console_ && console_->Descriptor() >= 0)
      fds[count++] = pollfd{console_->Descriptor(), 0, 0};
    if (!signalled && SignalDescriptor() >= 0) fds[count++] = pollfd{SignalDescriptor(), POLLIN, 0};
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    if (count == 0) {
      SleepSeconds(static_cast<double>(left.count()) / 1000.0);
      return;
    }
    const int ready = ::poll(fds, count, static_cast<int>(left.count()));
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) {
      SleepSeconds(static_cast<double>(left.count()) / 1000.0);
      return;
    }
  }
}

bool LinuxMachine::ConsoleLost() {
  return HangupSignalled() || (console_ && console_->Gone());
}

bool LinuxMachine::ConsoleLostKnown() const {
  return HangupSignalled() || (console_ && console_->Descriptor() < 0);
}

void LinuxMachine::BeforeSleep() {
  PresentAll();
  line().Flush();
}

void LinuxMachine::ReportToSysop(std::string_view text) {
  // A host that runs the door on a pseudo-terminal may give it all three
  // standard streams (or standard error on the caller's socket): standard
  // error is then the caller's own screen, which the report must not reach.
  // It goes to the system log instead.
  bool on_callers_line = false;
  for (const int fd : caller_descriptors_) on_callers_line |= SameDevice(STDERR_FILENO, fd);
  // Paths and values from outside may hold control bytes: none reaches the
  // sysop's terminal or the log as a control.
  const std::string shown = ShownSafely(text);
  text = shown;
  if (on_callers_line) {
    const std::string line(text);
    ::openlog("echoreq", LOG_PID, LOG_USER);
    ::syslog(LOG_ERR, "%s", line.c_str());
    ::closelog();
    return;
  }
  std::string report = "echoreq: ";
  report.append(text);
  report += '\n';
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

bool LinuxMachine::TerminationRequested() {
  return TerminationSignalled();
}

LinuxMachine::~LinuxMachine() = default;

void LinuxMachine::AttachConsole(const std::string& device, bool use_controlling_terminal) {
  if (console_) return;
  if (!device.empty()) {
    std::string why;
    console_ = Console::Open(device, &why);
    if (!console_) throw DoorError(error::kDeviceUnavailable, "cannot use the console " + why);
  } else if (use_controlling_terminal) {
    console_ = Console::Open("");  // none: the door runs headless
  }
  if (console_ && options_.console_frame) console_->SetFrame(*options_.console_frame);
}

bool LinuxMachine::HasConsole() const {
  return console_ != nullptr;
}

void LinuxMachine::RestoreConsole() {
  if (!console_) return;
  console_->Present(video());
  console_->Suspend();
}

void LinuxMachine::ResumeConsole() {
  if (console_) console_->Resume();
}

int LinuxMachine::ConsoleDescriptor() const {
  return console_ ? console_->RawDescriptor() : -1;
}

LocalKeyboard& LinuxMachine::keyboard() {
  if (console_) return *console_;
  return *no_keyboard_;
}

Shell& LinuxMachine::shell() {
  return *shell_;
}

std::vector<std::string> LinuxMachine::Environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

std::string LinuxMachine::ProgramPath() {
  if (options_.argv0.find('/') != std::string::npos) return options_.argv0;
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return options_.argv0;
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::unique_ptr<Line> LinuxMachine::OpenLine(const LineRequest& request) {
  std::unique_ptr<Line> line = OpenLineAndConsole(request);
  // The console is chosen with the line, once: without one nobody ever sees
  // the local screen, so its cells are no longer kept. Nothing the caller is
  // sent depends on them: the output core reads only the interpreter's
  // attribute and cursor, which it keeps itself.
  video().KeepCells(console_ != nullptr);
  return line;
}

std::unique_ptr<Line> LinuxMachine::OpenLineAndConsole(const LineRequest& request) {
  local_mode_ = std::holds_alternative<LineRequest::Local>(request.kind);
  std::unique_ptr<Line> line =
      local_mode_ ? std::make_unique<LocalLine>(*this) : OpenLinuxLine(request);
  // What the caller's line is made of, as the sysop's reports must avoid it.
  caller_descriptors_.clear();
  const bool stdio = std::holds_alternative<LineRequest::Stdio>(request.kind);
  if (stdio) caller_descriptors_ = {STDIN_FILENO, STDOUT_FILENO};
  if (line->PollDescriptor() >= 0) caller_descriptors_.push_back(line->PollDescriptor());
  if (console_) return line;
  // The controlling terminal is the sysop's only where the caller's streams
  // are not the standard ones: in local and direct mode.
  const bool own_terminal = std::holds_alternative<LineRequest::Local>(request.kind) ||
                            std::holds_alternative<LineRequest::Serial>(request.kind);
  try {
    AttachConsole(options_.console_device,
                  options_.console_from_controlling_terminal && own_terminal);
  } catch (...) {
    line->Close();
    throw;
  }
  if (!console_) return line;
  // Never the caller's streams: a console on the line's own device is
  // refused (named explicitly) or left out (the controlling terminal).
  const int console_fd = console_->RawDescriptor();
  const bool on_line =
      stdio ? SameDevice(console_fd, STDIN_FILENO) || SameDevice(console_fd, STDOUT_FILENO)
            : SameDevice(console_fd, line->PollDescriptor());
  if (on_line) {
    console_.reset();
    if (!options_.console_device.empty()) {
      line->Close();
      throw DoorError(error::kDeviceUnavailable,
                      "the console " + options_.console_device + " is the caller's line");
    }
  }
  return line;
}

void LinuxMachine::WaitForInput() {
  BeforeSleep();
  if (keyboard().BiosKeyWaiting() || line().CharsWaiting()) return;
  pollfd fds[2];
  nfds_t count = 0;
  // A line or console that has ended reports no descriptor, so that its
  // hang-up does not wake the wait again and again.
  if (line().PollDescriptor() >= 0) fds[count++] = pollfd{line().PollDescriptor(), POLLIN, 0};
  if (console_ && console_->Descriptor() >= 0)
    fds[count++] = pollfd{console_->Descriptor(), POLLIN, 0};
  // Until the next tick is due (plus a millisecond so that it has moved on).
  const double now = TicksNow();
  const double wait = (std::floor(now) + 1 - now) * kSecondsPerTick;
  const int timeout_ms = static_cast<int>(wait * 1000) + 1;
  if (count == 0) {
    SleepSeconds(timeout_ms / 1000.0);
    return;
  }
  ::poll(fds, count, timeout_ms);
}

void LinuxMachine::Present() {
  if (console_) console_->PresentCoalesced(video());
}

void LinuxMachine::PresentAll() {
  if (console_) console_->Present(video());
}

namespace {

// What the door does with SIGINT and SIGQUIT while the shell runs: the
// sysop's Ctrl-C belongs to the shell, not to the door.
class ShellSignals {
 public:
  ShellSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &saved_int_);
    ::sigaction(SIGQUIT, &ignore, &saved_quit_);
  }
  ~ShellSignals() {
    ::sigaction(SIGINT, &saved_int_, nullptr);
    ::sigaction(SIGQUIT, &saved_quit_, nullptr);
  }

 private:
  struct sigaction saved_int_ {};
  struct sigaction saved_quit_ {};
};

// Takes the console's foreground back for the door after a job-control
// shell, without being stopped for it.
void ReclaimForeground(int console) {
  if (::tcgetsid(console) != ::getsid(0)) return;  // not the door's own terminal
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGTTOU, &ignore, &saved);
  ::tcsetpgrp(console, ::getpgrp());
  ::sigaction(SIGTTOU, &saved, nullptr);
}

[[noreturn]] void ExecShell(const char* shell, int report_fd) {
  ::execl(shell, shell, "-i", static_cast<char*>(nullptr));
  const int err = errno;
  [[maybe_unused]] ssize_t n = ::write(report_fd, &err, sizeof err);
  ::_exit(127);
}

[[noreturn]] void RunShellChild(const char* shell, int console, int report_fd) {
  for (int signo : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGTTOU}) ::signal(signo, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const bool own_terminal = ::tcgetsid(console) == ::getsid(0);
  // Out of the way of the standard descriptors.
  const int report = ::fcntl(report_fd, F_DUPFD_CLOEXEC, 10);
  ::dup2(console, 0);
  ::dup2(console, 1);
  ::dup2(console, 2);
  // Nothing of the door's (the caller's line above all) reaches the shell.
  ::close_range(3, static_cast<unsigned>(report - 1), 0);
  ::close_range(static_cast<unsigned>(report + 1), ~0U, 0);
  if (own_terminal) ExecShell(shell, report);
  // Any other console becomes the terminal of a session of its own, so that
  // the shell has job control. This process leads that session and gives the
  // terminal up before it ends: a session leader that ends holding its
  // terminal would have the kernel hang the terminal up, the door's console
  // with it.
  ::setsid();
  ::ioctl(0, TIOCSCTTY, 0);
  const pid_t pid = ::fork();
  if (pid == 0) ExecShell(shell, report);
  if (pid < 0) {
    const int err = errno;
    [[maybe_unused]] ssize_t n = ::write(report, &err, sizeof err);
    ::_exit(127);
  }
  ::close(report);
  for (int signo : {SIGINT, SIGQUIT, SIGHUP}) ::signal(signo, SIG_IGN);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::ioctl(0, TIOCNOTTY);
  ::_exit(0);
}

}  // namespace

void LinuxShell::RunInteractive() {
  const int console = machine_.ConsoleDescriptor();
  if (!machine_.HasConsole() || console < 0)
    throw DoorError(error::kIllegalFunctionCall,
                    "run the command interpreter: there is no sysop console to run it on");
  const char* shell = std::getenv("SHELL");
  if (!shell || !*shell) shell = "/bin/sh";
  // The caller waits while the shell runs: what was said to them goes out now.
  machine_.line().Flush();
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int err = errno;
    throw DoorError(
        err == ENOMEM ? error::kOutOfMemory : error::kIllegalFunctionCall,
        std::string("cannot start the command interpreter ") + shell + ": " + std::strerror(err));
  }
  machine_.RestoreConsole();
  ShellSignals signals;
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    machine_.ResumeConsole();
    throw DoorError(
        err == ENOMEM || err == EAGAIN ? error::kOutOfMemory : error::kIllegalFunctionCall,
        std::string("cannot start the command interpreter ") + shell + ": " + std::strerror(err));
  }
  if (pid == 0) RunShellChild(shell, console, report[1]);
  ::close(report[1]);
  int exec_error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ReclaimForeground(console);
  machine_.ResumeConsole();
  if (got == static_cast<ssize_t>(sizeof exec_error))
    throw DoorError(exec_error == ENOMEM ? error::kOutOfMemory : error::kIllegalFunctionCall,
                    std::string("cannot start the command interpreter ") + shell + ": " +
                        std::strerror(exec_error));
}

}  // namespace echoreq
