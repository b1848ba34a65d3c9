#include "session/startup.h"

#include <charconv>
#include <limits>
#include <utility>

#include "platform/errors.h"
#include "platform/services.h"
#include "protocol/text.h"
#include "session/door_config.h"
#include "session/dropfile.h"

namespace echoreq {
namespace {

constexpr double kSecondsPerTick = 86400.0 / kTicksPerDay;
constexpr std::uint8_t kPlainAttribute = 7;

// The tail as DOS hands it over: leading blanks removed, ending at the first
// CR or NUL. Trailing blanks stay.
std::string TrimTail(std::string_view tail) {
  const auto start = tail.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  tail.remove_prefix(start);
  const auto end = tail.find_first_of(std::string_view("\r\0", 2));
  return std::string(tail.substr(0, end));
}

// A switch value: the fixed number of characters after the switch (fewer at
// the end of the line), their leading number (blanks and a sign allowed, no
// digits give 0), rounded to an integer.
std::int64_t SwitchValue(const std::string& line, std::size_t at, std::size_t width) {
  if (at >= line.size()) return 0;
  return RoundHalfEven(NumericValue(std::string_view(line).substr(at, width)));
}

std::string WithTrailingSlash(std::string directory) {
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory;
}

// Lines of text on the cleared local screen, from row 1 + `empty_before`;
// a text longer than a row goes on in the next, as printed text does.
void ShowOnLocalScreen(Machine& machine, int empty_before, const std::string& text,
                       int empty_after) {
  VideoCells& cells = machine.video();
  cells.Clear(kPlainAttribute);
  int row = 1 + empty_before;
  std::size_t from = 0;
  do {
    cells.WriteAt(std::string_view(text).substr(from, kScreenColumns), row, 1, kPlainAttribute);
    from += kScreenColumns;
    ++row;
  } while (from < text.size() && row <= kScreenRows);
  cells.SetCursor(row + empty_after, 1);
  machine.Present();
}

// The environment's name for the caller's character set, with its "=".
constexpr std::string_view kCharsetVariable = "ECHOREQ_CHARSET=";

std::optional<Emulation> ParseEmulation(const std::string& given) {
  const std::string value = Lower(given);
  if (value == "ascii") return Emulation::kAscii;
  if (value == "ansi") return Emulation::kAnsi;
  if (value == "avatar") return Emulation::kAvatar;
  return std::nullopt;
}

// cp437, utf-8 or auto (any letter case; "utf8" too) into `charset` (none
// for auto); false for another word.
bool ParseCharsetChoice(const std::string& given, std::optional<Charset>& charset) {
  const std::string value = Lower(given);
  if (value == "cp437") {
    charset = Charset::kCp437;
  } else if (value == "utf-8" || value == "utf8") {
    charset = Charset::kUtf8;
  } else if (value == "auto") {
    charset.reset();
  } else {
    return false;
  }
  return true;
}

// The whole text as a decimal number from `least` to `most`; nothing for
// any other text.
std::optional<int> WholeNumber(std::string_view text, int least, int most) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least ||
      value > most)
    return std::nullopt;
  return value;
}

// HOST:PORT after "connect:": the port is the number after the last ":"
// (1-65535); an IPv6 address is written in brackets ("[::1]:2323").
std::optional<LineRequest::Connect> ParseConnectTarget(std::string_view target) {
  const auto colon = target.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = target.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address needs its brackets
  }
  const std::optional<int> port = WholeNumber(target.substr(colon + 1), 1, 65535);
  if (host.empty() || !port) return std::nullopt;
  return LineRequest::Connect{std::string(host), *port};
}

// The value of --line: local, stdio, socket:FD, connect:HOST:PORT or a
// device path; nothing for any other text.
std::optional<LineRequest::Kind> ParseLine(std::string_view value) {
  static constexpr std::string_view kSocket = "socket:", kConnect = "connect:";
  if (value == "local") return LineRequest::Local{};
  if (value == "stdio") return LineRequest::Stdio{};
  if (value.starts_with(kSocket)) {
    const auto fd = WholeNumber(value.substr(kSocket.size()), 0, std::numeric_limits<int>::max());
    if (!fd) return std::nullopt;
    return LineRequest::Socket{*fd};
  }
  if (value.starts_with(kConnect)) {
    auto target = ParseConnectTarget(value.substr(kConnect.size()));
    if (!target) return std::nullopt;
    return *std::move(target);
  }
  if (value.size() > 1 && value.front() == '/')
    return LineRequest::Serial{.device = std::string(value)};
  return std::nullopt;
}

// Why the home directory cannot be used; empty when it can. Every file the
// door keeps lives there, so a wrong one would fail each later step.
std::string HomeDirectoryProblem(Files& files, const std::string& home, bool program_directory) {
  const Files::PathKind kind = files.KindOf(home);
  if (kind == Files::PathKind::kDirectory) return {};
  const std::string named = "ERROR: home directory " + (home.empty() ? std::string("./") : home) +
                            (program_directory ? " (the program's own directory)" : "");
  return named + (kind == Files::PathKind::kMissing ? " does not exist" : " is not a directory");
}

}  // namespace

std::variant<LinuxOptions, std::string> ParseLinuxOptions(const std::vector<std::string>& words) {
  LinuxOptions options;
  for (const std::string& word : words) {
    if (word == "-h") {
      options.help = true;
      continue;
    }
    if (!word.starts_with("--")) {
      if (!options.tail.empty()) options.tail += ' ';
      options.tail += word;
      continue;
    }
    const auto equals = word.find('=');
    const std::string name = word.substr(2, equals == std::string::npos ? equals : equals - 2);
    const bool has_value = equals != std::string::npos;
    const std::string value = has_value ? word.substr(equals + 1) : std::string();
    const auto needs_no_value = [&]() -> std::optional<std::string> {
      if (has_value) return "--" + name + " takes no value";
      return std::nullopt;
    };
    if (name == "help" || name == "version" || name == "telnet" || name == "check" ||
        name == "requests") {
      if (auto message = needs_no_value()) return *message;
      if (name == "help") options.help = true;
      if (name == "version") options.version = true;
      if (name == "check") options.check = true;
      if (name == "requests") options.requests = true;
      if (name == "telnet") options.line.telnet = true;
    } else if (name == "home" || name == "console") {
      if (value.empty()) {
        return "--" + name + " needs a " + (name == "home" ? "directory" : "terminal device") +
               ": --" + name + (name == "home" ? "=DIR" : "=DEVICE");
      }
      (name == "home" ? options.home : options.console) = value;
    } else if (name == "line") {
      options.line.line = ParseLine(value);
      if (!options.line.line) {
        return "--line must be local, stdio, socket:FD, connect:HOST:PORT or a device path such "
               "as /dev/ttyS0, not \"" +
               value + "\"";
      }
    } else if (name == "emulation") {
      const auto emulation = ParseEmulation(value);
      if (!emulation) return "--emulation must be ascii, ansi or avatar, not \"" + value + "\"";
      options.line.emulation = emulation;
    } else if (name == "charset") {
      if (!ParseCharsetChoice(value, options.line.charset))
        return "--charset must be cp437, utf-8 or auto, not \"" + value + "\"";
      options.charset_given = true;
    } else {
      return "unknown option " + word;
    }
  }
  return options;
}

CommandLine ParseCommandLine(std::string_view tail) {
  const std::string given = TrimTail(tail);
  const std::string line = Upper(given);
  CommandLine result;
  const auto find = [&line](std::string_view name) { return line.find(name); };
  constexpr auto npos = std::string::npos;
  const auto hsk = find("/HSK");
  const auto irq = find("/IRQ");
  const auto pth = find("/PTH");
  const auto mmp = find("/MMP");
  if (hsk == npos && irq == npos && pth == npos && mmp == npos) {
    // The whole line names the drop file (an empty line: the local default caller).
    result.DropFilePath = line;
    result.DropFileOpenPath = given;
    return result;
  }
  result.CommsMode = 1;
  if (hsk != npos) {
    const std::int64_t value = SwitchValue(line, hsk + 4, 1);
    if (value < 0 || value > 3) {
      result.banner = Banner::kHandshake;
      return result;
    }
    result.Handshake = static_cast<Handshake>(value);
  }
  if (irq != npos) {
    const std::int64_t value = SwitchValue(line, irq + 4, 2);
    if (value < 0 || value > 15) {
      result.banner = Banner::kInterrupt;
      return result;
    }
    result.Irq = static_cast<std::int16_t>(value);
  }
  if (pth != npos) {
    // Up to and including the third character after the first "." that
    // follows the switch; without a ".", the three characters after it.
    const std::size_t from = pth + 4;
    const auto dot = line.find('.', from);
    const std::size_t length = dot == npos ? 3 : dot - from + 4;
    result.DropFilePath = line.substr(from, length);
    result.DropFileOpenPath = given.substr(from, length);
  } else {
    result.banner = Banner::kPath;
  }
  return result;
}

std::string BannerText(Banner banner) {
  switch (banner) {
    case Banner::kHandshake:
      return " * INVALID HANDSHAKE COMMAND LINE ARGUEMENT * ";
    case Banner::kInterrupt:
      return " * INVALID INTERRUPT COMMAND LINE ARGUEMENT * ";
    case Banner::kPath:
      return " * YOU MUST USE THE   /PTH   COMMAND LINE ARGUEMENT * ";
    case Banner::kNone:
      break;
  }
  return {};
}

void BannerWait(Clock& clock) {
  std::uint32_t last = clock.TickCount();
  const double start = last * kSecondsPerTick;
  const double mark = static_cast<double>(RoundHalfEven(start));
  // Elapsed time is summed tick by tick, so the wait also ends when the
  // count starts again at midnight.
  std::uint64_t elapsed_ticks = 0;
  while (start + static_cast<double>(elapsed_ticks) * kSecondsPerTick <= mark + 4) {
    clock.DelayTicks(1);
    const std::uint32_t now = clock.TickCount();
    elapsed_ticks += (now + kTicksPerDay - last) % kTicksPerDay;
    last = now;
  }
}

void ShowBanner(Machine& machine, Banner banner) {
  ShowOnLocalScreen(machine, 2, BannerText(banner), 1);
  BannerWait(machine.clock());
}

std::string HomeDirectoryOf(const std::string& program_path) {
  const auto slash = program_path.rfind('/');
  return slash == std::string::npos ? std::string() : program_path.substr(0, slash + 1);
}

std::string HomeDirectoryFor(Machine& machine, const LinuxOptions& options) {
  return options.home ? WithTrailingSlash(*options.home) : HomeDirectoryOf(machine.ProgramPath());
}

Door StartCall(Machine& machine, Session& session, const LinuxOptions& options,
               const StartupNotice& notice) {
  const auto tell = [&notice](const std::string& text) {
    if (notice) notice(text);
  };
  const CommandLine command = ParseCommandLine(options.tail);
  if (command.banner != Banner::kNone) {
    tell(BannerText(command.banner));
    ShowBanner(machine, command.banner);
    // Without /PTH the door goes on as the local default caller.
    if (command.banner != Banner::kPath) throw StartupStop{BannerText(command.banner)};
  }

  std::string home = HomeDirectoryFor(machine, options);
  if (const std::string stop = HomeDirectoryProblem(machine.files(), home, !options.home);
      !stop.empty()) {
    ShowOnLocalScreen(machine, 1, stop, 0);
    tell(stop);
    throw StartupStop{stop};
  }

  auto read = ReadDropFile(machine.files(), command.DropFilePath, command.DropFileOpenPath);
  if (const auto* stop = std::get_if<std::string>(&read)) {
    ShowOnLocalScreen(machine, 1, *stop, 0);
    tell(*stop);
    throw StartupStop{*stop};
  }
  CallerRecord caller = std::get<CallerRecord>(std::move(read));
  caller.CommsMode = command.CommsMode;
  caller.Handshake = command.Handshake;
  caller.Irq = command.Irq;
  // --emulation decides over the drop file for the door's tables too.
  if (options.line.emulation) caller.Terminal = TerminalOf(*options.line.emulation);

  // The caller's character set: --charset, else ECHOREQ_CHARSET in the
  // environment the host gives the door, else found out.
  LineOverride line = options.line;
  std::string charset_report;
  if (!options.charset_given) {
    for (const std::string& entry : machine.Environment()) {
      if (!entry.starts_with(kCharsetVariable)) continue;
      const std::string value = entry.substr(kCharsetVariable.size());
      if (!ParseCharsetChoice(value, line.charset)) {
        charset_report = std::string(kCharsetVariable.substr(0, kCharsetVariable.size() - 1)) +
                         " must be cp437, utf-8 or auto, not \"" + ShownSafely(value) +
                         "\"; the door finds out the caller's character set itself";
      }
      break;
    }
  }

  DoorConfiguration config = BuildDoorConfiguration(caller, DetectMultitasker());
  session.OpenCommunications(config.messages, config.settings, LineSettingsOf(caller, line));
  // Reported once the line is open, when the machine knows which streams
  // are the caller's: the report must never reach the caller's screen.
  if (!charset_report.empty()) machine.ReportToSysop(charset_report);
  session.out().ShowLocal("\r");  // the local cursor to column 1 of its row

  std::string separator = BuildSeparatorLine(config.colours);
  return Door{.machine = machine,
              .session = session,
              .caller = caller,
              .colours = std::move(config.colours),
              .home_directory = std::move(home),
              .separator_line = std::move(separator)};
}

}  // namespace echoreq
