// Communications start-up and shutdown: the terminal layer takes over the
// caller's line and the local screen, and gives them back at the end.
#include "session/session.h"

#include <memory>
#include <utility>

#include "platform/errors.h"
#include "session/terminal_query.h"

namespace echoreq {
namespace {

// A DOOR32.SYS line by its comm type. A handle the host could not name (-1,
// or 0 for a terminal) means the standard streams; the machine checks that
// a named one is open and of its kind (OpenCommunications falls back to the
// standard streams when it is not). A "local" comm type that names a handle
// means that socket: WWIV writes comm type 0 on Linux for every caller and
// hands its native doors the caller's socket so, with standard streams that
// are not the caller's.
LineRequest::Kind Door32Kind(const Door32Line& door32, int port, Handshake handshake) {
  if (door32.handle <= 0) return LineRequest::Stdio{};
  switch (door32.comm_type) {
    case Door32Line::CommType::kSerial:
      return LineRequest::Serial{
          .device = {}, .port = port, .descriptor = door32.handle, .handshake = handshake};
    case Door32Line::CommType::kTelnet:
    case Door32Line::CommType::kLocal:
      return LineRequest::Socket{door32.handle};
    case Door32Line::CommType::kOther:
      break;
  }
  return LineRequest::Stdio{};
}

// -1 local, 1 direct (a serial device), 0 for the lines the host hands over
// or the door connects to, which play the FOSSIL's part.
std::int16_t CommsModeOf(const LineRequest::Kind& kind) {
  if (std::holds_alternative<LineRequest::Local>(kind)) return -1;
  if (std::holds_alternative<LineRequest::Serial>(kind)) return 1;
  return 0;
}

}  // namespace

LineSettings LineSettingsOf(const CallerRecord& caller, const LineOverride& override_line) {
  LineSettings line;
  line.drop_file = caller.Kind;
  line.port = caller.Port;
  line.direct = caller.CommsMode == 1;
  line.handshake = caller.Handshake;
  line.door32 = caller.Door32;
  line.emulation = override_line.emulation.value_or(caller.Terminal.emulation);
  line.minutes_left = caller.MinutesLeft;
  line.named_line = override_line.line;
  line.telnet = override_line.telnet;
  line.charset = override_line.charset;
  return line;
}

Session::Session(Machine& machine)
    : machine_(machine), interpreter_(machine.video()), output_(machine, interpreter_) {}

LineRequest Session::ChooseLine() const {
  LineRequest request{.kind = LineRequest::Stdio{}, .telnet = line_.telnet};
  if (line_.named_line) {
    request.kind = *line_.named_line;
    if (auto* serial = std::get_if<LineRequest::Serial>(&request.kind))
      serial->handshake = line_.handshake;
    return request;
  }

  // Local mode (the console is the caller's screen and the sysop's hot keys
  // are live) belongs to the sysop at the console: no drop file, or
  // --line=local. A drop file that says "local" (port 0, DOOR32.SYS comm
  // type 0) comes on Linux from a host running the door for a remote caller
  // on the standard streams, whose terminal must never become the sysop's
  // console.
  if (line_.drop_file == DropFileKind::kLocalDefault && line_.port == 0) {
    request.kind = LineRequest::Local{};
  } else if (line_.door32) {
    request.kind = Door32Kind(*line_.door32, line_.port, line_.handshake);
  } else if (line_.direct && line_.port != 0) {
    // The machine knows the serial device of the port.
    request.kind =
        LineRequest::Serial{.device = {}, .port = line_.port, .handshake = line_.handshake};
  }
  return request;
}

void Session::OpenCommunications(const DoorMessages& messages, const DoorSettings& settings,
                                 const LineSettings& line_settings) {
  machine_.video().Clear();
  messages_ = messages;
  settings_ = settings;
  line_ = line_settings;
  minutes_field_.clear();

  // The screen is a colour text screen on Linux; there is no DESQview.
  interpreter_.Configure(settings_[setting::kLocalAvatar] == 1, settings_[setting::kTextRows],
                         false);
  interpreter_.ResetLocalScreen();

  output_.SetEmulation(line_.emulation);

  LineRequest request = ChooseLine();
  std::unique_ptr<Line> line;
  if (line_.door32 && !line_.named_line &&
      !std::holds_alternative<LineRequest::Stdio>(request.kind)) {
    // Hosts name descriptors that a native door does not inherit, or of
    // another kind than the comm type says; the caller is then on the
    // standard streams. Only a descriptor named by --line must be one.
    try {
      line = machine_.OpenLine(request);
    } catch (const DoorError& failure) {
      if (failure.number() != error::kDeviceUnavailable) throw;
      request.kind = LineRequest::Stdio{};
    }
  }
  local_mode_ = std::holds_alternative<LineRequest::Local>(request.kind);
  comms_mode_ = CommsModeOf(request.kind);
  if (comms_mode_ == 0) machine_.video().Clear();

  auto charset_line =
      std::make_unique<CharsetLine>(line ? std::move(line) : machine_.OpenLine(request));
  charset_line_ = charset_line.get();
  machine_.SetLine(std::move(charset_line));
  machine_.line().SetCarrierWatch(true);

  StartSessionClock();
  output_.SetWatchdog(this);
  WatchdogCheck(WatchdogMode::kDrawStatusRows);
  PollSysopKeys();
  ChooseCharset();
  output_.ClearScreen();
}

void Session::ChooseCharset() {
  if (line_.charset || local_mode_ || line_.emulation != Emulation::kAnsi) {
    charset_line_->SetCharset(line_.charset.value_or(Charset::kCp437));
    return;
  }
  // An ANSI caller's terminal is asked; ASCII and AVATAR terminals may not
  // understand the question, and BBS terminals speak code page 437. Answers
  // that come too late for the choice are still no keys.
  TerminalAnswer answer = QueryTerminalCharset(machine_, *charset_line_);
  charset_line_->SetCharset(answer.charset);
  charset_line_->PutBack(answer.keys);
  charset_line_->AwaitReports(std::move(answer.late), machine_.clock());
}

void Session::CloseCommunications() {
  if (closing_) throw DoorExit{};
  closing_ = true;
  if (output_.emulation() != Emulation::kAscii) {
    static constexpr std::string_view kReset = "\x1b[0m";
    output_.SendToLine(kReset);
    output_.ShowLocal(kReset);
  }
  if (local_mode_) {
    machine_.video().Clear();
    machine_.video().SetCursor(1, 1);
  } else {
    StatusNotice(messages_[message::kReturningText]);
    machine_.line().Close();
  }
  machine_.Present();
  throw DoorExit{};
}

}  // namespace echoreq
