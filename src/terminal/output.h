// The output core: every text the door shows goes to the caller over the
// line and, byte for byte, through the local interpreter onto the sysop's
// screen; then the session watchdog looks at the clock. Also the formatting
// helpers every screen uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "terminal/interpreter.h"

namespace echoreq {

// The session watchdog as the output core calls it (mode 0: time check and
// minutes update; mode 1: redraw the status rows, then mode 0).
class WatchdogHook {
 public:
  virtual ~WatchdogHook() = default;
  virtual void WatchdogCheck(int mode) = 0;
};

// Caller emulations.
inline constexpr int kAscii = 0;
inline constexpr int kAnsi = 1;
inline constexpr int kAvatar = 2;

class Output {
 public:
  Output(Machine& machine, LocalInterpreter& interpreter);

  // 0 ASCII, 1 ANSI, above 1 AVATAR.
  void SetEmulation(int emulation) { emulation_ = emulation; }
  int Emulation() const { return emulation_; }
  void SetWatchdog(WatchdogHook* hook) { watchdog_ = hook; }

  // Line, then local screen, then WatchdogCheck(0).
  void PrintText(std::string_view text);
  void PrintLine(std::string_view text);
  // Line and local screen, without the watchdog.
  void PrintRaw(std::string_view text);
  // The line only.
  void SendToLine(std::string_view text);
  // The local screen only; the hardware cursor is set once afterwards.
  void ShowLocal(std::string_view text);
  // BEL to the line only.
  void BeepCaller();
  // ANSI: ESC[0m ESC[2J; others FF. Then WatchdogCheck(0) and (1).
  void ClearScreen();
  void NewLines(int n);
  void EraseBack(int n);
  // The positioning prefix that centres `text` on the current row, + text.
  std::string CentreText(std::string_view text) const;
  // What switches the caller from the current attribute to fg on bg.
  std::string ColourSequence(int fg, int bg) const;
  void SetColour(int fg, int bg);

  Machine& machine() { return machine_; }
  LocalInterpreter& interpreter() { return interpreter_; }

 private:
  Machine& machine_;
  LocalInterpreter& interpreter_;
  WatchdogHook* watchdog_ = nullptr;
  int emulation_ = kAscii;
};

// Decimal digits, a minus sign for negatives ("0", "-5", "-32768").
std::string NumberText(std::int64_t n);
// Lower case with a capital first letter and after every apostrophe, blank,
// hyphen and full stop (letters A-Z only).
std::string ProperCase(std::string_view text);
// The path with the platform's separator ("/") appended unless it ends in one.
std::string WithSeparator(std::string_view path);
// Trailing blanks removed.
std::string RightTrim(std::string_view text);

}  // namespace echoreq
