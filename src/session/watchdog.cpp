// The session clock, the watchdog that every output and key wait runs, the
// key wait with its inactivity limit, and the two status rows of the local
// screen. The status rows are written straight into the screen cells and
// never reach the line.
#include <algorithm>
#include <limits>

#include "protocol/text.h"
#include "session/session.h"

namespace echoreq {
namespace {

constexpr int kLastRow = kScreenRows;
constexpr int kMinutesColumn = 72;
constexpr int kExceededColumn = 70;

std::int32_t Now(Machine& machine) {
  return DoorSeconds(machine.clock());
}

}  // namespace

std::uint8_t Session::StatusAttribute() const {
  return static_cast<std::uint8_t>(settings_[setting::kStatusAttribute]);
}

void Session::StartSessionClock() {
  // A count of minutes too large for the clock is held at the largest limit.
  const std::int64_t limit = std::int64_t{line_.minutes_left} * 60;
  time_limit_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      limit, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  session_start_ = Now(machine_) - 1;
  time_shift_ = 0;
}

std::int32_t Session::TimeLeft() {
  std::int64_t elapsed = std::int64_t{Now(machine_)} - session_start_;
  if (elapsed < 0) elapsed += kDoorSecondsPerDay;
  const std::int64_t left = std::int64_t{time_limit_} + time_shift_ - elapsed;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      left, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::string Session::LineField() const {
  if (local_mode_) return messages_[message::kLocalModeTag];
  // The line the host hands over plays the FOSSIL's part.
  return messages_[message::kCallerSpeedText] + (comms_mode_ == 0 ? " (Fossil)" : "");
}

void Session::WriteMinutes(std::int32_t left) {
  // The field is put together only when the minutes change: it is written
  // after every text the door prints.
  const std::int32_t minutes = left / 60 + 1;
  VideoCells& video = machine_.video();
  const std::uint8_t attribute = StatusAttribute();
  if (!minutes_field_.empty() && minutes == minutes_in_field_ && attribute == minutes_attribute_ &&
      video.RowVersion(kLastRow) == minutes_row_version_)
    return;  // the cells hold the field as it was written
  if (minutes_field_.empty() || minutes != minutes_in_field_) {
    if (settings_[setting::kClockShown] == 1) {
      minutes_field_ = " " + NumberText(minutes) + messages_[message::kMinutesSuffix];
    } else {
      minutes_field_ = messages_[message::kPausedTag];
    }
    minutes_in_field_ = minutes;
  }
  video.WriteAt(minutes_field_, kLastRow, kMinutesColumn, attribute);
  minutes_attribute_ = attribute;
  minutes_row_version_ = video.RowVersion(kLastRow);
}

void Session::WatchdogCheck(WatchdogMode mode) {
  if (closing_) return;
  if (machine_.TerminationRequested()) CloseCommunications();
  // A caller found gone while the door was sending ends the call here, not
  // only at the next key wait: a long listing is not sent on into nothing.
  if (settings_[setting::kCarrierWatch] == 1 && machine_.line().CarrierLostKnown()) CarrierLost();
  const bool status_line = settings_[setting::kStatusLine] != 0;
  if (mode == WatchdogMode::kDrawStatusRows && status_line) {
    ClearStatusRows();
    VideoCells& video = machine_.video();
    video.WriteAt(messages_[message::kCallerNameText], kLastRow, 2, StatusAttribute());
    video.WriteAt(LineField(), kLastRow, settings_[setting::kStatusSpeedColumn], StatusAttribute());
    const int text_rows = settings_[setting::kTextRows];
    if (text_rows < 24) {
      video.WriteAt(messages_[message::kStatusKeysLine], text_rows + 1, 1, StatusAttribute());
    }
  }

  const std::int32_t left = TimeLeft();
  // Where the cells are not kept (nobody sees them) the field is not put
  // together at all.
  if (status_line && machine_.video().CellsKept()) WriteMinutes(left);
  if (left <= 0) TimeUp();
  const std::int32_t low_time = settings_[setting::kLowTimeSeconds];
  if (low_time > 0 && left < low_time && !low_time_warned_) {
    output_.BeepCaller();
    output_.PrintRaw("\r\n" + messages_[message::kLowTimeText] + "\r\n");
    low_time_warned_ = true;
  }
}

void Session::TimeUp() {
  machine_.video().WriteAt(messages_[message::kExceededTag], settings_[setting::kTextRows] + 1,
                           kExceededColumn, StatusAttribute());
  output_.BeepCaller();
  output_.PrintRaw(messages_[message::kTimeUpText]);
  HangUp();
  CloseCommunications();
}

void Session::WaitForKey() {
  const std::int32_t start = Now(machine_);
  const std::int32_t idle_limit = settings_[setting::kIdleLimitSeconds];
  bool warned = false;
  for (;;) {
    if (KeyWaiting()) return;
    if (settings_[setting::kIdleRelease] == 1) machine_.WaitForInput();
    PollSysopKeys();
    std::int32_t now = Now(machine_);
    WatchdogCheck(WatchdogMode::kCheck);
    if (now < start) now += kDoorSecondsPerDay;
    if (now - start > idle_limit - 30 && !warned) {
      output_.BeepCaller();
      output_.PrintLine(messages_[message::kIdleWarningText]);
      warned = true;
    }
    if (now - start > idle_limit) break;
  }
  output_.PrintLine(messages_[message::kIdleHangupText]);
  machine_.clock().DelayTicks(54);
  HangUp();
  CloseCommunications();
}

void Session::CarrierLost() {
  StatusNotice(messages_[message::kNoCarrierText]);
  machine_.clock().DelayTicks(settings_[setting::kNoCarrierTicks]);
  CloseCommunications();
}

void Session::StatusNotice(std::string_view text) {
  VideoCells& video = machine_.video();
  video.WriteAt(std::string(kScreenColumns, ' '), kLastRow, 1, StatusAttribute());
  const int column = std::max<int>(1, (kScreenColumns - static_cast<int>(text.size())) / 2);
  video.WriteAt(text, kLastRow, column, StatusAttribute());
  // The notice stays for a pause; the sysop sees it meanwhile.
  machine_.Present();
}

void Session::ClearStatusRows() {
  if (settings_[setting::kStatusLine] == 0) return;
  const std::string blanks(kScreenColumns, ' ');
  for (int row = settings_[setting::kTextRows] + 1; row <= kLastRow; ++row) {
    machine_.video().WriteAt(blanks, row, 1, StatusAttribute());
  }
}

}  // namespace echoreq
