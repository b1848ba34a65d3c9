#include "session/dropfile.h"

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

std::string FoldToCapitals(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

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
      return {1, 2, 3, 6, 8, 9, 10};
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
      caller.PortText = LastCharacter(line(4));
      caller.SpeedText = line(5);
      caller.UserName = line(7) + " " + line(8);
      caller.EmulationCode = line(10);
      caller.SecurityText = line(11);
      caller.MinutesText = line(12);
      break;
    case DropFileKind::kDoorSys:
      caller.PortText = line(1).size() >= 4 ? line(1).substr(3, 1) : std::string();
      caller.SpeedText = line(2) + " Baud";
      caller.UserName = line(10);
      caller.SecurityText = line(15);
      caller.MinutesText = line(19);
      caller.EmulationCode = line(20) == "GR" || line(20) == "RIP" ? "1" : "";
      break;
    case DropFileKind::kInfoBbs:
      caller.UserName = line(1);
      caller.SpeedText = line(2);
      caller.PortText = line(3);
      caller.SecurityText = line(4);
      if (line(5) == "TRUE") caller.PortText = "0";
      caller.MinutesText = line(7);
      caller.EmulationCode = line(8) == "TRUE" ? "1" : "";
      break;
    case DropFileKind::kCallinfo:
      caller.UserName = line(1);
      caller.SpeedText = CallinfoSpeed(line(2));
      caller.MinutesText = line(5);
      caller.EmulationCode = line(6) == "MONO" ? "" : "1";
      caller.PortText = LastCharacter(line(29));
      if (line(28) == "LOCAL") caller.PortText = "0";
      break;
    case DropFileKind::kSfdoors:
      caller.UserName = line(2);
      caller.SpeedText = line(5) + " Baud";
      caller.PortText = line(6);
      caller.MinutesText = line(7);
      caller.EmulationCode = line(10) == "TRUE" ? "1" : "";
      break;
    case DropFileKind::kChainTxt:
      caller.UserName = line(3);
      caller.SecurityText = line(11);
      caller.EmulationCode = line(14);
      caller.MinutesText = std::to_string(RoundHalfEven(NumericValue(line(16))) / 60);
      caller.SpeedText = line(20);
      caller.PortText = line(21);
      break;
    case DropFileKind::kDoor32: {
      caller.Door32CommType = TextToInteger(line(1));
      caller.Door32Descriptor = TextToInteger(line(2));
      caller.PortText = caller.Door32CommType == 0 ? "0" : "1";
      caller.SpeedText = line(3) + " Baud";
      caller.UserName = line(6);
      caller.SecurityText = line(8);
      caller.MinutesText = line(9);
      const std::string& emulation = line(10);
      caller.EmulationCode = emulation == "3" || emulation == "4" ? "1" : emulation;
      break;
    }
    default:
      break;
  }
}

void ReadPcboard(const std::string& block, CallerRecord& caller) {
  caller.EmulationCode = block[11] == 'Y' ? "1" : "";
  caller.SpeedText = TrimTrailingBlanks(block.substr(18, 5));
  caller.UserName = TrimTrailingBlanks(block.substr(84, 25));
  const unsigned minutes = static_cast<unsigned char>(block[109]) |
                           static_cast<unsigned>(static_cast<unsigned char>(block[110])) << 8;
  caller.MinutesText = std::to_string(minutes);
  caller.PortText = block.substr(125, 1);
}

}  // namespace

DropFileKind RecogniseDropFile(const std::string& path) {
  const std::string upper = FoldToCapitals(path);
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
  caller.PortText = "0";
  caller.EmulationCode = "2";
  caller.MinutesText = "180";
  caller.SecurityText = "32768";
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
  }
  caller.Kind = kind;
  caller.DropFileRead = true;
  return caller;
}

std::int64_t SecurityLevel(const CallerRecord& caller) {
  return RoundHalfEven(NumericValue(caller.SecurityText));
}

}  // namespace echoreq
