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

// What a watchdog check does besides checking the time and the line.
enum class WatchdogMode : std::uint8_t {
  kCheck,           // the time check and the minutes on the status row
  kDrawStatusRows,  // the status rows drawn anew, then as kCheck
};

// The session watchdog as the output core calls it.
class WatchdogHook {
 public:
  virtual ~WatchdogHook() = default;
  virtual void WatchdogCheck(WatchdogMode mode) = 0;
};

// The caller's terminal, numbered as drop files number it.
enum class Emulation : std::uint8_t { kAscii = 0, kAnsi = 1, kAvatar = 2 };

// A drop file's emulation number: 1 ANSI, above 1 AVATAR, anything else
// plain ASCII.
constexpr Emulation EmulationOfCode(std::int64_t code) {
  if (code > 1) return Emulation::kAvatar;
  return code == 1 ? Emulation::kAnsi : Emulation::kAscii;
}
// The number a drop file gives the emulation.
constexpr int CodeOfEmulation(Emulation emulation) {
  return static_cast<int>(emulation);
}

class Output {
 public:
  Output(Machine& machine, LocalInterpreter& interpreter);

  void SetEmulation(Emulation emulation) { emulation_ = emulation; }
  Emulation emulation() const { return emulation_; }
  void SetWatchdog(WatchdogHook* hook) { watchdog_ = hook; }

  // Line, then local screen, then the watchdog's check.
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
  // ANSI: ESC[0m ESC[2J ESC[H; others FF. Then the watchdog's check and
  // the status rows drawn.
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
  Emulation emulation_ = Emulation::kAscii;
};

// Decimal digits, a minus sign for negatives ("0", "-5", "-32768").
std::string NumberText(std::int64_t n);
// The path with the platform's separator ("/") appended unless it ends in one.
std::string WithSeparator(std::string_view path);

}  // namespace echoreq
