// Communications start-up and shutdown: the terminal layer takes over the
// caller's line and the local screen, and gives them back at the end.
#include "session/session.h"

#include <charconv>
#include <memory>
#include <utility>

#include "platform/errors.h"
#include "protocol/text.h"
#include "session/terminal_query.h"

namespace echoreq {
namespace {

// The descriptor of "socket:FD"; -1 when the text names none.
int SocketDescriptor(std::string_view text) {
  int fd = -1;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, fd);
  if (ec != std::errc{} || end != last || fd < 0) return -1;
  return fd;
}

}  // namespace

LineSettings LineSettingsOf(const CallerRecord& caller, const LineOverride& override_line) {
  LineSettings line;
  line.drop_file = caller.Kind;
  line.port = TextToInteger(caller.PortText);
  line.direct = caller.CommsMode == 1;
  line.handshake = caller.Handshake;
  line.irq = caller.Irq;
  line.door32_comm_type = caller.Door32CommType;
  line.door32_descriptor = caller.Door32Descriptor;
  line.emulation =
      override_line.emulation.value_or(EmulationOfCode(TextToInteger(caller.EmulationCode)));
  line.named_line = override_line.line;
  line.telnet = override_line.telnet;
  line.charset = override_line.charset;
  return line;
}

std::optional<ConnectTarget> ParseConnectTarget(std::string_view line) {
  static constexpr std::string_view kPrefix = "connect:";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  line.remove_prefix(kPrefix.size());
  const auto colon = line.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = line.substr(0, colon);
  const std::string_view number = line.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address needs its brackets
  }
  int port = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), port);
  if (host.empty() || number.empty() || ec != std::errc{} || end != number.data() + number.size() ||
      port < 1 || port > 65535)
    return std::nullopt;
  return ConnectTarget{std::string(host), port};
}

Session::Session(Machine& machine)
    : machine_(machine), interpreter_(machine.video()), output_(machine, interpreter_) {}

LineRequest Session::ChooseLine() const {
  LineRequest request;
  request.port = line_.port;
  request.handshake = line_.handshake;
  request.irq = line_.irq;
  request.telnet = line_.telnet;

  if (line_.named_line) {
    const std::string& named = *line_.named_line;
    static constexpr std::string_view kSocketPrefix = "socket:";
    if (named == "local") {
      request.kind = LineRequest::Kind::kNone;
    } else if (named == "stdio") {
      request.kind = LineRequest::Kind::kStdio;
    } else if (named.starts_with(kSocketPrefix)) {
      request.kind = LineRequest::Kind::kSocket;
      request.descriptor = SocketDescriptor(std::string_view(named).substr(kSocketPrefix.size()));
    } else if (const auto target = ParseConnectTarget(named)) {
      request.kind = LineRequest::Kind::kConnect;
      request.host = target->host;
      request.host_port = target->port;
    } else {
      request.kind = LineRequest::Kind::kSerialDevice;
      request.device = named;
    }
    return request;
  }

  // Local mode (the console is the caller's screen and the sysop's hot keys
  // are live) belongs to the sysop at the console: no drop file, or
  // --line=local. A drop file that says "local" (port 0, DOOR32.SYS comm
  // type 0) comes on Linux from a host running the door for a remote caller
  // on the standard streams, whose terminal must never become the sysop's
  // console.
  if (line_.drop_file == DropFileKind::kLocalDefault && line_.port == 0) {
    request.kind = LineRequest::Kind::kNone;
    return request;
  }

  if (line_.drop_file == DropFileKind::kDoor32) {
    // By the comm type; a descriptor the host could not name (-1, or 0 for
    // a terminal) means the standard streams. The machine checks that a
    // named descriptor is open and of its kind (OpenCommunications falls
    // back to the standard streams when it is not).
    const bool named = line_.door32_descriptor > 0;
    switch (line_.door32_comm_type) {
      case 1:
        request.kind = named ? LineRequest::Kind::kSerialDevice : LineRequest::Kind::kStdio;
        request.descriptor = line_.door32_descriptor;
        break;
      case 2:
        request.kind = named ? LineRequest::Kind::kSocket : LineRequest::Kind::kStdio;
        request.descriptor = line_.door32_descriptor;
        break;
      default:  // 0 "local", or a type this door does not know
        request.kind = LineRequest::Kind::kStdio;
    }
    if (!named) request.descriptor = -1;
    return request;
  }

  if (line_.direct && line_.port != 0) {
    // The machine knows the serial device of the port.
    request.kind = LineRequest::Kind::kSerialDevice;
  } else {
    request.kind = LineRequest::Kind::kStdio;
  }
  return request;
}

void Session::OpenCommunications(const DoorMessages& messages, const DoorSettings& settings,
                                 const LineSettings& line_settings) {
  machine_.video().Clear();
  messages_ = messages;
  settings_ = settings;
  line_ = line_settings;

  // The screen is a colour text screen on Linux; there is no DESQview.
  interpreter_.Configure(settings_[setting::kLocalAvatar] == 1, settings_[setting::kTextRows],
                         false);
  interpreter_.ResetLocalScreen();

  output_.SetEmulation(line_.emulation);

  LineRequest request = ChooseLine();
  std::unique_ptr<Line> line;
  if (line_.drop_file == DropFileKind::kDoor32 && !line_.named_line && request.descriptor >= 0) {
    // Hosts name descriptors that a native door does not inherit, or of
    // another kind than the comm type says; the caller is then on the
    // standard streams. Only a descriptor named by --line must be one.
    try {
      line = machine_.OpenLine(request);
    } catch (const DoorError& failure) {
      if (failure.number() != error::kDeviceUnavailable) throw;
      request.kind = LineRequest::Kind::kStdio;
      request.descriptor = -1;
    }
  }
  local_mode_ = request.kind == LineRequest::Kind::kNone;
  switch (request.kind) {
    case LineRequest::Kind::kNone:
      comms_mode_ = -1;
      break;
    case LineRequest::Kind::kSerialDevice:
      comms_mode_ = 1;
      break;
    // The line the host hands over plays the FOSSIL's part.
    case LineRequest::Kind::kStdio:
    case LineRequest::Kind::kSocket:
    case LineRequest::Kind::kConnect:
      comms_mode_ = 0;
      break;
  }
  if (comms_mode_ == 0) machine_.video().Clear();

  auto charset_line =
      std::make_unique<CharsetLine>(line ? std::move(line) : machine_.OpenLine(request));
  charset_line_ = charset_line.get();
  machine_.SetLine(std::move(charset_line));
  machine_.line().SetCarrierWatch(true);

  StartSessionClock();
  output_.SetWatchdog(this);
  WatchdogCheck(1);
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
  // understand the question, and BBS terminals speak code page 437.
  const TerminalAnswer answer = QueryTerminalCharset(machine_, *charset_line_);
  charset_line_->SetCharset(answer.charset);
  charset_line_->PutBack(answer.keys);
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
