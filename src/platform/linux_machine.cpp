#include "platform/linux_machine.h"

#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/linux_line.h"

extern char** environ;

namespace echoreq {
namespace {

// Seconds since local midnight, with the fraction.
double SecondsSinceMidnight() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
}

constexpr double kSecondsPerTick = 86400.0 / kTicksPerDay;

double TicksNow() { return SecondsSinceMidnight() / kSecondsPerTick; }

void SleepSeconds(double seconds) {
  if (seconds <= 0) return;
  timespec request{static_cast<time_t>(seconds),
                   static_cast<long>((seconds - std::floor(seconds)) * 1e9)};
  while (::nanosleep(&request, &request) != 0 && errno == EINTR) {
  }
}

class NoKeyboard final : public LocalKeyboard {
 public:
  int BiosReadKey() override { return 0; }
  bool BiosKeyWaiting() override { return false; }
  bool AltHeld() override { return false; }
};

class LinuxShell final : public Shell {
 public:
  explicit LinuxShell(LinuxMachine& machine) : machine_(machine) {}
  void RunInteractive() override;

 private:
  LinuxMachine& machine_;
};

}  // namespace

std::uint32_t LinuxClock::TickCount() {
  const auto ticks = static_cast<std::uint32_t>(TicksNow());
  return ticks >= kTicksPerDay ? kTicksPerDay - 1 : ticks;
}

void LinuxClock::DelayTicks(int n) {
  if (n < 0) n = -n;
  if (n == 0) return;
  const double now = TicksNow();
  const double target = std::floor(now) + n;
  SleepSeconds((target - now) * kSecondsPerTick);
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
  shell_ = std::make_unique<LinuxShell>(*this);
}

LinuxMachine::~LinuxMachine() = default;

void LinuxMachine::AttachConsole(const std::string& device, bool use_controlling_terminal) {
  if (!device.empty())
    console_ = Console::Open(device);
  else if (use_controlling_terminal)
    console_ = Console::Open("");
}

bool LinuxMachine::HasConsole() const { return console_ != nullptr; }

void LinuxMachine::RestoreConsole() {
  if (console_) console_->Suspend();
}

void LinuxMachine::ResumeConsole() {
  if (console_) console_->Resume();
}

int LinuxMachine::ConsoleDescriptor() const { return console_ ? console_->Descriptor() : -1; }

LocalKeyboard& LinuxMachine::keyboard() {
  if (console_) return *console_;
  return *no_keyboard_;
}

Shell& LinuxMachine::shell() { return *shell_; }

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
  return OpenLinuxLine(request);
}

void LinuxMachine::WaitForInput() {
  Present();
  if (keyboard().BiosKeyWaiting() || line().CharsWaiting()) return;
  pollfd fds[2];
  nfds_t count = 0;
  if (line().PollDescriptor() >= 0) fds[count++] = pollfd{line().PollDescriptor(), POLLIN, 0};
  if (console_) fds[count++] = pollfd{console_->Descriptor(), POLLIN, 0};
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
  if (console_) console_->Present(video());
}

void LinuxShell::RunInteractive() {
  (void)machine_;
  const char* shell = std::getenv("SHELL");
  if (!shell || !*shell) shell = "/bin/sh";
  machine_.RestoreConsole();
  const pid_t pid = ::fork();
  if (pid < 0) throw DoorError(errno == ENOMEM ? error::kOutOfMemory : error::kIllegalFunctionCall,
                               "cannot start the command interpreter");
  if (pid == 0) {
    const int console = machine_.ConsoleDescriptor();
    if (console >= 0) {
      ::dup2(console, 0);
      ::dup2(console, 1);
      ::dup2(console, 2);
    }
    ::execl(shell, shell, "-i", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  machine_.ResumeConsole();
}

}  // namespace echoreq
