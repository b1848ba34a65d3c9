// The terminal layer's configuration: the 20 door settings and the 37 door
// messages, built at start-up from the caller record and copied once into
// the layer, which from then on reads only its copies.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace echoreq {

// Setting numbers (1-20).
namespace setting {
inline constexpr int kHangupDtrTicks = 1;
inline constexpr int kPauseLimitSeconds = 2;
// WaitForKey warns once the wait exceeds this less 30 and hangs up once it exceeds this: 240 warns
// at 211 seconds and ends at 241.
inline constexpr int kIdleLimitSeconds = 3;
inline constexpr int kNoCarrierTicks = 4;
inline constexpr int kMissingFileTicks = 5;
// The status rows start one row below this; the keys line is drawn only when this is under 24, so
// 23 puts it on row 24.
inline constexpr int kTextRows = 6;
// Only the value 1 makes WatchdogCheck act on a lost carrier.
inline constexpr int kCarrierWatch = 7;
inline constexpr int kStatusAttribute = 8;
// With 1 the minutes left are shown; any other value shows kPausedTag in their place, while
// WatchdogCheck still ends the call when the time is up.
inline constexpr int kClockShown = 9;
inline constexpr int kSpare10 = 10;
inline constexpr int kShellRow = 11;
inline constexpr int kSysopExitKey = 12;
// Zero or less turns the warning off; otherwise it comes when fewer seconds than this remain, and
// low_time_warned_ keeps it from repeating.
inline constexpr int kLowTimeSeconds = 13;
inline constexpr int kTimeKeys = 14;
inline constexpr int kSpare15 = 15;
inline constexpr int kChatBusy = 16;
inline constexpr int kStatusLine = 17;
inline constexpr int kStatusSpeedColumn = 18;
inline constexpr int kLocalAvatar = 19;
inline constexpr int kIdleRelease = 20;
}  // namespace setting

// Message numbers (1-37).
namespace message {
inline constexpr int kChatEnterText = 1;
inline constexpr int kChatHintText = 2;
inline constexpr int kChatHelloText = 3;
inline constexpr int kChatSysopColour = 4;
inline constexpr int kChatUserColour = 5;
inline constexpr int kChatExitText = 6;
inline constexpr int kIdleWarningText = 7;
inline constexpr int kIdleHangupText = 8;
inline constexpr int kErrorPrefix = 9;
inline constexpr int kStopPauseHint = 10;
inline constexpr int kPauseHint = 11;
inline constexpr int kPauseKey = 12;
inline constexpr int kStopKey = 13;
inline constexpr int kHangingUpText = 14;
inline constexpr int kNoCarrierText = 15;
inline constexpr int kMissingFileText = 16;
inline constexpr int kReturningText = 17;
// Written straight into the local screen's cells, so it does not reach the caller, who is sent
// kTimeUpText instead.
inline constexpr int kExceededTag = 18;
inline constexpr int kTimeUpText = 19;
inline constexpr int kMorePrompt = 20;
inline constexpr int kYesKey = 21;
inline constexpr int kNoKey = 22;
inline constexpr int kMoreErase = 23;
inline constexpr int kStatusKeysLine = 24;
inline constexpr int kPausedTag = 25;
inline constexpr int kShellNoticeText = 26;
inline constexpr int kShellBannerText = 27;
inline constexpr int kShellBackText = 28;
inline constexpr int kLowTimeText = 29;
inline constexpr int kCallerNameText = 30;
inline constexpr int kCallerLocationText = 31;
inline constexpr int kCallerSpeedText = 32;
inline constexpr int kCallerPortText = 33;
inline constexpr int kCallerEmulationText = 34;
inline constexpr int kCallerMinutesText = 35;
inline constexpr int kLocalModeTag = 36;
inline constexpr int kMinutesSuffix = 37;
}  // namespace message

// Numbered from 1; entry 0 is unused.
struct DoorSettings {
  // One more than the highest number, so that setting 20 has a slot. All start at zero, and the
  // index is not checked, so it must stay within 0 to 20.
  std::array<std::int16_t, 21> values{};
  std::int16_t& operator[](int n) { return values[static_cast<std::size_t>(n)]; }
  std::int16_t operator[](int n) const { return values[static_cast<std::size_t>(n)]; }
};

struct DoorMessages {
  std::array<std::string, 38> texts{};
  std::string& operator[](int n) { return texts[static_cast<std::size_t>(n)]; }
  // The reference points into the table, so it holds only while the table lives.
  const std::string& operator[](int n) const { return texts[static_cast<std::size_t>(n)]; }
};

}  // namespace echoreq
