// Key input from the local keyboard and the caller's line, the sysop's hot
// keys, the hang-up and the sysop's DOS shell.
//
// Hot keys come only from the local keyboard: the line delivers plain bytes,
// so nothing a caller sends can reach them.
#include "session/session.h"

namespace echoreq {
namespace {

// Hot-key codes: minus the scan code of the ALT combination.
constexpr int kAltH = -static_cast<int>(scan::kAltH);
constexpr int kAltX = -static_cast<int>(scan::kAltX);
constexpr int kAltR = -static_cast<int>(scan::kAltR);
constexpr int kAltJ = -static_cast<int>(scan::kAltJ);
constexpr int kAltC = -static_cast<int>(scan::kAltC);
constexpr int kAltMinus = -static_cast<int>(scan::kAltMinus);
constexpr int kAltEquals = -static_cast<int>(scan::kAltEquals);

// Clears the shell flag however the shell ends.
class ShellFlag {
 public:
  explicit ShellFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~ShellFlag() { flag_ = false; }
  ShellFlag(const ShellFlag&) = delete;
  ShellFlag& operator=(const ShellFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void Session::PollSysopKeys() {
  const bool carrier_lost = settings_[setting::kCarrierWatch] == 1 && machine_.line().CarrierLost();
  LocalKeyboard& keyboard = machine_.keyboard();
  if (keyboard.AltHeld() && !in_shell_) HotKey(keyboard.BiosReadKey());
  if (carrier_lost) CarrierLost();
  if (machine_.TerminationRequested()) CloseCommunications();
}

void Session::HotKey(int code) {
  const bool exit_keys = settings_[setting::kSysopExitKey] == 1;
  const bool time_keys = settings_[setting::kClockShown] == 1 && settings_[setting::kTimeKeys] == 1;
  switch (code) {
    case kAltH:
      HangUp();
      CloseCommunications();
    case kAltX:
    case kAltR:
      if (exit_keys) CloseCommunications();
      break;
    case kAltJ:
      RunShell();
      break;
    case kAltMinus:
      if (time_keys) time_shift_ -= 60;
      break;
    case kAltEquals:
      if (time_keys) {
        time_shift_ += 60;
        // Re-armed except in the first minute after midnight, judged by the
        // start mark as the minute moved it.
        if (session_start_ + time_shift_ > 60) low_time_warned_ = false;
      }
      break;
    case kAltC:
      // Would open a sysop chat, which this door never offers.
      break;
    default:
      break;  // any other key is dropped
  }
}

bool Session::KeyWaiting() {
  PollSysopKeys();
  const bool line_waiting = machine_.line().CharsWaiting();
  if (machine_.keyboard().BiosKeyWaiting()) return true;
  return line_waiting;
}

std::string Session::ReadKey() {
  WatchdogCheck(WatchdogMode::kCheck);
  std::string local = LocalKeyText(machine_.keyboard().BiosReadKey());
  if (!local.empty()) return local;
  const int byte = machine_.line().Read();
  if (byte >= 0) return std::string(1, static_cast<char>(byte));
  return {};
}

std::string Session::GetKey() {
  WatchdogCheck(WatchdogMode::kCheck);
  for (;;) {
    WaitForKey();
    std::string key = ReadKey();
    if (!key.empty()) return key;
  }
}

void Session::FlushInput() {
  // FOSSIL mode purges the FOSSIL's input buffer (port - 1), direct mode the
  // driver's receive buffer; on this machine both are the line's own flush.
  if (comms_mode_ == 0 || comms_mode_ == 1) machine_.line().FlushInput();
  machine_.keyboard().Flush();
}

void Session::PurgeOutput() {
  if (comms_mode_ == 0) machine_.line().PurgeOutput();
}

void Session::HangUp() {
  StatusNotice(messages_[message::kHangingUpText]);
  if (local_mode_) return;
  machine_.line().SetDtr(false);
  machine_.clock().DelayTicks(settings_[setting::kHangupDtrTicks]);
  machine_.line().SetDtr(true);
}

void Session::RunShell() {
  ShellFlag in_shell(in_shell_);
  output_.PrintLine("\r\n" + messages_[message::kShellNoticeText]);
  // The local screen alone: cleared, the banner, the cursor at the shell row.
  output_.ShowLocal("\x1b[2J");
  output_.ShowLocal("\r\n" + messages_[message::kShellBannerText]);
  output_.ShowLocal("\x1b[" + std::to_string(settings_[setting::kShellRow]) + ";1H");
  machine_.Present();
  machine_.shell().RunInteractive();
  WatchdogCheck(WatchdogMode::kDrawStatusRows);
  output_.ShowLocal("\x1b[1;1H");
  output_.PrintLine("\r\n" + messages_[message::kShellBackText] + "\r\n");
}

}  // namespace echoreq
