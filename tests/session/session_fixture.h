// A session on the simulated machine with a caller, for every test that
// needs the door's key input, watchdog or exit. The door tables are the
// standard ones, written out here from their documented values so that a
// test does not lean on the code that builds them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/errors.h"
#include "platform/sim_machine.h"
#include "session/caller.h"
#include "session/session.h"
#include "terminal/door_tables.h"

namespace echoreq {

inline DoorSettings StandardSettings() {
  DoorSettings s;
  const std::int16_t values[21] = {0, 55, 15,  120, 18, 72, 23, 1,  27, 1, 0,
                                   5, 1,  120, 1,   0,  1,  1,  42, 1,  1};
  for (int n = 1; n <= 20; ++n) s[n] = values[n];
  return s;
}

// The texts the session reads, with the colour parts of an ANSI caller when
// `colour` is set.
inline DoorMessages StandardMessages(const CallerRecord& caller, bool colour) {
  auto c = [colour](const char* code) { return colour ? std::string(code) : std::string(); };
  const std::string reset = c("\x1b[0m"), bold = c("\x1b[1m"), red = c("\x1b[31m"),
                    green = c("\x1b[32m");
  DoorMessages m;
  m[message::kIdleWarningText] =
      red + "\r\n\r\n**** Warning - User inactivity timeout in 30 seconds.";
  m[message::kIdleHangupText] = red + "\r\n**** User inactivity timeout, Hanging Up..." + reset;
  m[message::kHangingUpText] = " Hanging Up...";
  m[message::kNoCarrierText] = "No Carrier, Communication Lost.";
  m[message::kReturningText] = "  Returning to BBS...";
  m[message::kExceededTag] = "Exceeded  ";
  m[message::kTimeUpText] =
      red + "\r\n\r\n**** Time Limit Exceeded. Call Back Tomorrow ****\r\n\r\n";
  std::string keys = " ALT: H/Hangup  X/Xit to BBS  -/- time  +/+ time";
  keys.resize(80, ' ');
  keys.replace(65, 7, " (ANSI)");
  keys.replace(73, 6, " (DOS)");
  m[message::kStatusKeysLine] = keys;
  m[message::kPausedTag] = " Paused   ";
  m[message::kShellNoticeText] = "\r\n" + red + "The Sysop has shelled to DOS...";
  m[message::kShellBannerText] =
      reset + "Sysop DOS Shell Function:\r\n\r\nType EXIT to return to door";
  m[message::kShellBackText] =
      bold + green + "\r\nThe Sysop has Returned from DOS, Thanks for Waiting!";
  m[message::kLowTimeText] = red + "\r\n**** Warning: Less than 2 minutes remaining this call.\r\n";
  m[message::kCallerNameText] = caller.UserName;
  m[message::kCallerLocationText] = caller.Location;
  m[message::kCallerSpeedText] = caller.SpeedText;
  m[message::kCallerPortText] = std::to_string(caller.Port);
  m[message::kCallerEmulationText] = caller.Terminal.code;
  m[message::kCallerMinutesText] = std::to_string(caller.MinutesLeft);
  m[message::kLocalModeTag] = "Local Mode";
  m[message::kMinutesSuffix] = " min. ";
  return m;
}

// A caller on COM1 at 38400 with an ANSI terminal and an hour left, started
// without switches (FOSSIL mode: the standard streams).
inline CallerRecord StandardCaller() {
  CallerRecord caller;
  caller.Kind = DropFileKind::kDorinfo;
  caller.DropFileRead = true;
  caller.UserName = "Jane Doe";
  caller.Location = "Springfield";
  caller.SpeedText = "38400";
  caller.Port = 1;
  caller.Terminal = TerminalOfCode("1");
  caller.MinutesLeft = 60;
  caller.SecurityLevel = 100;
  return caller;
}

// True when `f` ends the call (throws DoorExit).
template <typename F>
bool EndsCall(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const DoorExit&) {
    return true;
  }
  return false;
}

class SessionFixture : public ::testing::Test {
 protected:
  explicit SessionFixture(LocalDateTime start = {2026, 12, 23, 12, 0, 0})
      : machine(start), session(machine) {}

  // Opens the call with the caller and tables as they stand. Returns false
  // when the start-up itself ended the call.
  bool Open(const LineOverride& override_line = {}) {
    messages = StandardMessages(caller, caller.Terminal.colour);
    return !EndsCall([&] {
      session.OpenCommunications(messages, settings, LineSettingsOf(caller, override_line));
    });
  }

  SimLine& line() { return machine.sim_line(); }
  std::string Row(int row) { return machine.video().RowText(row); }
  // Ticks of one door second.
  static constexpr int kSecond = 18;

  SimMachine machine;
  Session session;
  CallerRecord caller = StandardCaller();
  DoorSettings settings = StandardSettings();
  DoorMessages messages;
};

}  // namespace echoreq
