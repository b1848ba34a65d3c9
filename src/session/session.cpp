#include "session/session.h"

#include "platform/errors.h"

namespace echoreq {

// Placeholder until the call's session lands.
Session::Session(Machine& machine)
    : machine_(machine), interpreter_(machine.video()), output_(machine, interpreter_) {}
void Session::OpenCommunications(const DoorMessages& messages, const DoorSettings& settings,
                                 CallerRecord&, const LineOverride&) {
  messages_ = messages;
  settings_ = settings;
}
void Session::CloseCommunications() { throw DoorExit{}; }
bool Session::KeyWaiting() { return false; }
std::string Session::ReadKey() { return {}; }
std::string Session::GetKey() { return "\r"; }
void Session::WaitForKey() {}
void Session::FlushInput() {}
void Session::PurgeOutput() {}
void Session::WatchdogCheck(int) {}
void Session::PollSysopKeys() {}
void Session::HangUp() {}
void Session::StatusNotice(std::string_view) {}
void Session::ClearStatusRows() {}
void Session::StartSessionClock() {}
std::int32_t Session::TimeLeft() { return 0; }
void Session::RunShell() {}
void Session::TimeUp() {}
void Session::CarrierLost() {}
void Session::WriteMinutes(std::int32_t) {}

}  // namespace echoreq
