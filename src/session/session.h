// The call: communications start-up and shutdown, key input with the sysop's
// hot keys, the session watchdog and the status rows, the DOS shell.
//
// The session is the terminal layer's KeyInput and WatchdogHook. Every end of
// the call goes through CloseCommunications, which throws DoorExit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/charset_line.h"
#include "platform/machine.h"
#include "session/caller.h"
#include "terminal/door_tables.h"
#include "terminal/interpreter.h"
#include "terminal/keys.h"
#include "terminal/output.h"

namespace echoreq {

// What the Linux command line says about the line, over the drop file.
struct LineOverride {
  // The line --line names; a serial device it names is driven with the
  // command line's handshake.
  std::optional<LineRequest::Kind> line;
  bool telnet = false;
  std::optional<Emulation> emulation;
  // The caller's character set; none: find out (ANSI callers are asked).
  std::optional<Charset> charset;
};

// The caller's line, terminal and time as the call uses them, built once at
// start-up from the caller record and the command line's overrides.
struct LineSettings {
  DropFileKind drop_file = DropFileKind::kNotRecognised;
  // The drop file's port: 0 none, 1 = COM1, or a UART base address.
  int port = 0;
  // The command line held switches: the door drives the port's serial
  // device itself.
  bool direct = false;
  Handshake handshake = Handshake::kRtsCts;
  // DOOR32.SYS: how the host hands the line over.
  std::optional<Door32Line> door32;
  Emulation emulation = Emulation::kAscii;
  // The minutes the caller has left: they start the session clock.
  std::int32_t minutes_left = 0;
  // The line named on the command line, over all of the above.
  std::optional<LineRequest::Kind> named_line;
  bool telnet = false;
  // The caller's character set as the sysop set it; none: found out at the
  // start of the call by asking an ANSI caller's terminal, code page 437 for
  // every other caller.
  std::optional<Charset> charset;
};

// The caller record's facts, with the emulation, the line and the character
// set the command line names put over them.
LineSettings LineSettingsOf(const CallerRecord& caller, const LineOverride& override_line = {});

class Session final : public KeyInput, public WatchdogHook {
 public:
  explicit Session(Machine& machine);

  // Start-up of the line and the terminal layer, in order: tables copied,
  // colour tables, interpreter reset, the line chosen and opened, the clock
  // started, the status rows drawn, the screen cleared. CommsMode() is then
  // -1, 0 or 1.
  void OpenCommunications(const DoorMessages& messages, const DoorSettings& settings,
                          const LineSettings& line);
  // Colours reset, "  Returning to BBS..." (local mode: screen cleared), the
  // line closed; then the program ends (throws DoorExit).
  [[noreturn]] void CloseCommunications();

  // KeyInput.
  bool KeyWaiting() override;
  std::string ReadKey() override;
  std::string GetKey() override;
  void WaitForKey() override;
  void FlushInput() override;
  void PurgeOutput() override;

  // WatchdogHook.
  void WatchdogCheck(WatchdogMode mode) override;

  void PollSysopKeys();
  void HangUp();
  void StatusNotice(std::string_view text);
  void ClearStatusRows();
  void StartSessionClock();
  // The time left, in door seconds.
  std::int32_t TimeLeft();
  // True while the sysop's DOS shell runs.
  bool InShell() const { return in_shell_; }

  Output& out() { return output_; }
  LocalInterpreter& interpreter() { return interpreter_; }
  Machine& machine() { return machine_; }
  const DoorMessages& messages() const { return messages_; }
  const DoorSettings& settings() const { return settings_; }
  std::int16_t CommsMode() const { return comms_mode_; }
  bool LocalMode() const { return local_mode_; }

 private:
  void RunShell();
  void TimeUp();
  void CarrierLost();
  void WriteMinutes(std::int32_t left);
  void HotKey(int code);
  LineRequest ChooseLine() const;
  // The caller's character set on the line, before the first screen.
  void ChooseCharset();
  std::uint8_t StatusAttribute() const;
  // The status row's field of the line: the caller's speed (FOSSIL mode
  // says so), or that the call is local.
  std::string LineField() const;

  Machine& machine_;
  LocalInterpreter interpreter_;
  Output output_;
  DoorMessages messages_;
  DoorSettings settings_;
  LineSettings line_;
  CharsetLine* charset_line_ = nullptr;  // the line as the machine holds it
  std::int16_t comms_mode_ = -1;
  bool local_mode_ = true;
  bool in_shell_ = false;
  std::int32_t time_limit_ = 0;
  std::int32_t session_start_ = 0;
  // The sysop's time keys: seconds given (positive) or taken (negative).
  // Kept apart from the start mark so that the midnight correction of the
  // elapsed time never sees a start mark moved past the current time.
  std::int32_t time_shift_ = 0;
  bool low_time_warned_ = false;
  bool closing_ = false;
  // The minutes field of the status row as last put together, and its count.
  std::string minutes_field_;
  std::int32_t minutes_in_field_ = 0;
  // How the field was last written: the status row's version just after it.
  std::uint8_t minutes_attribute_ = 0;
  std::uint64_t minutes_row_version_ = 0;
};

}  // namespace echoreq
