// The Linux machine of the real program: the wall clock as BIOS ticks, the
// sysop's console (keyboard, presenter of the screen cells), real files, the
// line backends, $SHELL.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace echoreq {

class LinuxClock final : public Clock {
 public:
  std::uint32_t TickCount() override;
  void DelayTicks(int n) override;
  LocalDateTime Now() override;
  // Run before every pause that sleeps, so that the caller and the sysop see
  // everything sent so far while the door waits.
  std::function<void()> before_sleep;
  // How a pause waits, when the machine says: for the seconds given, or
  // less when the caller hangs up meanwhile. Without it the clock sleeps.
  std::function<void(double seconds)> pause;
};

// The sysop's terminal: its keys are the local keyboard, and the presenter
// draws the screen cells on it. Absent (headless) when the door has none.
class Console;

struct LinuxMachineOptions {
  // The sysop's terminal device; empty: none (headless).
  std::string console_device;
  // Use the controlling terminal (/dev/tty) as the console when
  // console_device is empty and the caller's streams are not the standard
  // streams (local and direct mode).
  bool console_from_controlling_terminal = false;
  std::string argv0;
  // The shortest time between two drawings of the console while output
  // streams; none: the console's own (a few milliseconds).
  std::optional<std::chrono::microseconds> console_frame;
};

class LinuxMachine final : public Machine {
 public:
  explicit LinuxMachine(LinuxMachineOptions options);
  ~LinuxMachine() override;

  Clock& clock() override { return clock_; }
  LocalKeyboard& keyboard() override;
  Files& files() override { return files_; }
  Processes& processes() override { return processes_; }
  Shell& shell() override;
  std::vector<std::string> Environment() override;
  std::string ProgramPath() override;
  std::unique_ptr<Line> OpenLine(const LineRequest& request) override;
  void WaitForInput() override;
  // While output streams the console is drawn at most once a frame; what a
  // frame holds back is drawn by the next Present after it, and at the
  // latest by PresentAll.
  void Present() override;
  // The console brought exactly up to date now: before every key wait and
  // pause, before the console is restored (the shell, the end).
  void PresentAll();
  // SIGTERM or SIGINT arrived.
  bool TerminationRequested() override;
  // The sysop's console has gone: its terminal was closed or hung up
  // (SIGHUP). In local mode that is the caller's hang-up: the line of a
  // local call reports its carrier lost.
  bool ConsoleLost();
  // The same from what is known already, asking the system nothing.
  bool ConsoleLostKnown() const;
  // "echoreq: " and the text on standard error; in the system log when
  // standard error is the caller's terminal.
  void ReportToSysop(std::string_view text) override;

  // Opens the sysop's console now (after the line is chosen, since in FOSSIL
  // mode the standard streams are the caller's and never the console).
  void AttachConsole(const std::string& device, bool use_controlling_terminal);
  bool HasConsole() const;
  // Draws the cells completely, then puts the console's terminal back as it
  // was found (also done on destruction, without the drawing).
  void RestoreConsole();
  // Raw mode again after RestoreConsole, with a full redraw.
  void ResumeConsole();
  int ConsoleDescriptor() const;

 private:
  // The line, and with it the sysop's console (OpenLine).
  std::unique_ptr<Line> OpenLineAndConsole(const LineRequest& request);
  // Everything sent so far reaches the console and the caller: before a
  // key wait or a pause.
  void BeforeSleep();
  // A pause of `seconds` that a hang-up during it (of the caller's line, of
  // the console in local mode, or signalled by the host) or the host's
  // request to end cuts short.
  void Pause(double seconds);

  LinuxMachineOptions options_;
  LinuxClock clock_;
  Files files_;
  Processes processes_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<LocalKeyboard> no_keyboard_;
  std::unique_ptr<Shell> shell_;
  std::vector<int> caller_descriptors_;  // of the caller's line, once it is open
  bool local_mode_ = false;              // the line opened is "no line"
};

}  // namespace echoreq
