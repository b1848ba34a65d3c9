#include "session/dropfile.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "protocol/text.h"

namespace echoreq {
namespace {

// More than any drop file holds; a path that names something huge is not
// read beyond this.
constexpr std::size_t kMostTextBytes = 64 * 1024;
// PCBOARD.SYS is read as one block of 127 bytes; the last byte the door uses
// is the port at offset 125.
constexpr std::size_t kPcboardBlock = 127;
constexpr std::size_t kPcboardBytesUsed = 126;

std::string ReadHead(Files& files, const std::string& path, std::size_t most) {
  File file = files.OpenForReading(path);
  std::string data(most, '\0');
  data.resize(file.ReadAt(data.data(), most, 0));
  file.Close();
  return data;
}

// The lines of a text file as BBS hosts write them: CR LF, LF alone or CR
// alone end a line, mixed in one file as they come, and the last line may
// lack its break. A ^Z ends the text, as DOS text files end.
std::vector<std::string> SplitLines(std::string data) {
  LineReader reader(std::move(data));
  std::vector<std::string> lines;
  for (std::string line; reader.ReadLine(line);) lines.push_back(line);
  return lines;
}

// The lines each text layout uses, in order; lines after the last of them
// may be missing (Synchronet and Mystic write CHAIN.TXT with 30 of its 32).
std::vector<int> LinesUsed(DropFileKind kind) {
  switch (kind) {
    case DropFileKind::kDorinfo:
      return {4, 5, 7, 8, 10, 11, 12};
    case DropFileKind::kDoorSys:
      return {1, 2, 10, 15, 19, 20};
    case DropFileKind::kInfoBbs:
      return {1, 2, 3, 4, 5, 7, 8};
    case DropFileKind::kCallinfo:
      return {1, 2, 5, 6, 28, 29};
    case DropFileKind::kSfdoors:
      return {2, 5, 6, 7, 10};
    case DropFileKind::kChainTxt:
      return {3, 11, 14, 16, 20, 21};
    case DropFileKind::kDoor32:
      return {1, 2, 3, 4, 6, 8, 9, 10};
    default:
      return {};
  }
}

std::string LastCharacter(const std::string& line) {
  return line.empty() ? std::string() : line.substr(line.size() - 1);
}

std::string CallinfoSpeed(const std::string& line) {
  const std::int64_t code = RoundHalfEven(NumericValue(line));
  switch (code) {
    case 1:
      return "300 Baud";
    case 2:
      return "1200 Baud";
    case 3:
      return "9600 Baud";
    case 4:
      return "2400 Baud";
    default:
      return std::to_string(code);
  }
}

std::string TrimTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The numbers of the texts drop files write: a port or a count of minutes
// by their leading digits (none: 0), a security level by its value rounded.
int PortOf(std::string_view text) {
  return TextToInteger(text);
}
std::int32_t MinutesOf(std::string_view text) {
  return TextToInteger(text);
}
std::int64_t LevelOf(std::string_view text) {
  return RoundHalfEven(NumericValue(text));
}

// Whole minutes of a count of seconds, the remainder dropped, held within
// what a minutes text can say.
std::int32_t MinutesOfSeconds(std::string_view seconds) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(RoundHalfEven(NumericValue(seconds)) / 60, -kMost, kMost));
}

Door32Line Door32LineOf(const std::string& comm_type, const std::string& handle) {
  Door32Line line;
  switch (TextToInteger(comm_type)) {
    case 0:
      line.comm_type = Door32Line::CommType::kLocal;
      break;
    case 1:
      line.comm_type = Door32Line::CommType::kSerial;
      break;
    case 2:
      line.comm_type = Door32Line::CommType::kTelnet;
      break;
    default:
      line.comm_type = Door32Line::CommType::kOther;
  }
  line.handle = TextToInteger(handle);
  return line;
}

// A node number as a drop file writes it; none for anything but a number
// from 1.
std::optional<int> NodeOf(std::string_view text) {
  const std::string value = Trim(text);
  if (value.empty() || value.size() > 5 ||
      value.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int node = TextToInteger(value);
  return node >= 1 ? std::optional<int>(node) : std::nullopt;
}

// Graphics flags ("TRUE", "GR", "Y") give the emulation code "1", their
// absence the empty code.
CallerTerminal AnsiWhen(bool graphics) {
  return TerminalOfCode(graphics ? "1" : "");
}

void ReadTextLayout(DropFileKind kind, const std::vector<std::string>& lines,
                    CallerRecord& caller) {
  // Line n counted from 1; a line past the end of the file reads as empty.
  auto line = [&lines](int n) -> const std::string& {
    static const std::string kEmpty;
    const auto index = static_cast<std::size_t>(n - 1);
    return index < lines.size() ? lines[index] : kEmpty;
  };
  switch (kind) {
    case DropFileKind::kDorinfo:
      caller.Port = PortOf(LastCharacter(line(4)));
      caller.SpeedText = line(5);
      caller.UserName = line(7) + " " + line(8);
      caller.Terminal = TerminalOfCode(line(10));
      caller.SecurityLevel = LevelOf(line(11));
      caller.MinutesLeft = MinutesOf(line(12));
      break;
    case DropFileKind::kDoorSys:
      caller.Port = line(1).size() >= 4 ? PortOf(line(1).substr(3, 1)) : 0;
      caller.SpeedText = line(2) + " Baud";
      caller.Node = NodeOf(line(4));
      caller.UserName = line(10);
      caller.SecurityLevel = LevelOf(line(15));
      caller.MinutesLeft = MinutesOf(line(19));
      caller.Terminal = AnsiWhen(line(20) == "GR" || line(20) == "RIP");
      break;
    case DropFileKind::kInfoBbs:
      caller.UserName = line(1);
      caller.SpeedText = line(2);
      caller.Port = line(5) == "TRUE" ? 0 : PortOf(line(3));
      caller.SecurityLevel = LevelOf(line(4));
      caller.MinutesLeft = MinutesOf(line(7));
      caller.Terminal = AnsiWhen(line(8) == "TRUE");
      break;
    case DropFileKind::kCallinfo:
      caller.UserName = line(1);
      caller.SpeedText = CallinfoSpeed(line(2));
      caller.MinutesLeft = MinutesOf(line(5));
      caller.Terminal = AnsiWhen(line(6) != "MONO");
      caller.Port = line(28) == "LOCAL" ? 0 : PortOf(LastCharacter(line(29)));
      break;
    case DropFileKind::kSfdoors:
      caller.UserName = line(2);
      caller.SpeedText = line(5) + " Baud";
      caller.Port = PortOf(line(6));
      caller.MinutesLeft = MinutesOf(line(7));
      caller.Terminal = AnsiWhen(line(10) == "TRUE");
      break;
    case DropFileKind::kChainTxt:
      caller.UserName = line(3);
      caller.SecurityLevel = LevelOf(line(11));
      caller.Terminal = TerminalOfCode(line(14));
      caller.MinutesLeft = MinutesOfSeconds(line(16));
      caller.SpeedText = line(20);
      caller.Port = PortOf(line(21));
      break;
    case DropFileKind::kDoor32: {
      caller.Door32 = Door32LineOf(line(1), line(2));
      caller.Port = caller.Door32->comm_type == Door32Line::CommType::kLocal ? 0 : 1;
      caller.SpeedText = line(3) + " Baud";
      caller.UserName = line(6);
      caller.SecurityLevel = LevelOf(line(8));
      // WWIV writes the time left there in seconds, not minutes; its file
      // says so on line 4, the host's name and version ("WWIV 5.9.0").
      caller.MinutesLeft =
          line(4).starts_with("WWIV") ? MinutesOfSeconds(line(9)) : MinutesOf(line(9));
      caller.Node = NodeOf(line(11));
      // 3 and 4 (RIP, UTF-8 ANSI) are ANSI to this door.
      const std::string& emulation = line(10);
      caller.Terminal =
          emulation == "3" || emulation == "4" ? AnsiWhen(true) : TerminalOfCode(emulation);
      break;
    }
    default:
      break;
  }
}

void ReadPcboard(const std::string& block, CallerRecord& caller) {
  caller.Terminal = AnsiWhen(block[11] == 'Y');
  caller.SpeedText = TrimTrailingBlanks(block.substr(18, 5));
  caller.UserName = TrimTrailingBlanks(block.substr(84, 25));
  caller.MinutesLeft = static_cast<unsigned char>(block[109]) |
                       static_cast<std::int32_t>(static_cast<unsigned char>(block[110])) << 8;
  caller.Port = PortOf(block.substr(125, 1));
}

}  // namespace

DropFileKind RecogniseDropFile(const std::string& path) {
  const std::string upper = Upper(path);
  const auto has = [&upper](std::string_view part) {
    return upper.find(part) != std::string::npos;
  };
  DropFileKind kind = DropFileKind::kNotRecognised;
  if (has("DORINFO")) kind = DropFileKind::kDorinfo;
  if (has("DOOR.SYS")) kind = DropFileKind::kDoorSys;
  if (upper.ends_with("INFO.BBS")) kind = DropFileKind::kInfoBbs;
  if (has("CALLINF")) kind = DropFileKind::kCallinfo;
  if (has("SF") && has(".DAT")) kind = DropFileKind::kSfdoors;
  if (has("CHAIN.TXT")) kind = DropFileKind::kChainTxt;
  if (has("DOOR32.SYS")) kind = DropFileKind::kDoor32;
  if (has("PCBOARD")) kind = DropFileKind::kPcboard;
  return kind;
}

CallerRecord LocalDefaultCaller() {
  CallerRecord caller;
  caller.DropFilePath = "No file Name";
  caller.Kind = DropFileKind::kLocalDefault;
  caller.DropFileRead = false;
  caller.UserName = "Sysop";
  caller.Location = "Nowhere";
  caller.SpeedText = "0 BAUD,N,8,1";
  caller.Port = 0;
  caller.Terminal = TerminalOfCode("2");
  caller.MinutesLeft = 180;
  caller.SecurityLevel = 32768;
  return caller;
}

std::variant<CallerRecord, std::string> ReadDropFile(Files& files, const std::string& path) {
  return ReadDropFile(files, path, path);
}

std::variant<CallerRecord, std::string> ReadDropFile(Files& files, const std::string& path,
                                                     const std::string& open_path) {
  if (path.empty()) return LocalDefaultCaller();
  CallerRecord caller;
  caller.DropFilePath = path;
  caller.Kind = DropFileKind::kNotRecognised;
  const DropFileKind kind = RecogniseDropFile(path);
  if (kind == DropFileKind::kNotRecognised || !files.FileExists(open_path))
    return "ERROR: " + open_path + " not found or BBS type not recognized";

  if (kind == DropFileKind::kPcboard) {
    const std::string block = ReadHead(files, open_path, kPcboardBlock);
    if (block.size() < kPcboardBytesUsed) {
      return "ERROR: " + open_path + " ends before byte " + std::to_string(block.size() + 1) +
             ", which the door reads";
    }
    ReadPcboard(block, caller);
  } else {
    const std::vector<std::string> lines = SplitLines(ReadHead(files, open_path, kMostTextBytes));
    for (int used : LinesUsed(kind)) {
      if (static_cast<std::size_t>(used) > lines.size()) {
        return "ERROR: " + open_path + " ends before line " + std::to_string(used) +
               ", which the door reads";
      }
    }
    ReadTextLayout(kind, lines, caller);
    if (kind == DropFileKind::kDorinfo) {
      // DORINFO1.DEF is node 1's.
      const std::string upper = Upper(path);
      const auto at = upper.rfind("DORINFO");
      if (at != std::string::npos) caller.Node = NodeOf(upper.substr(at + 7, 1));
    }
  }
  caller.Kind = kind;
  caller.DropFileRead = true;
  return caller;
}

}  // namespace echoreq
