// The program's entry: the Linux options, the DOS-style command tail with its
// switches, the start-up banners, the drop file, the door tables, the line,
// the home directory, the error trap and the dialogue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/machine.h"
#include "session/session.h"

namespace echoreq {

struct LinuxOptions {
  bool help = false;
  bool version = false;
  std::optional<std::string> home;
  std::optional<std::string> console;
  LineOverride line;
  std::string tail;  // the other words joined with single blanks
};

// Takes the "--" options out of the words after the program name; the text
// of a clear message on a wrong option or value.
std::variant<LinuxOptions, std::string> ParseLinuxOptions(const std::vector<std::string>& words);

enum class Banner { kNone, kHandshake, kInterrupt, kPath };

struct CommandLine {
  std::int16_t CommsMode = 0;
  std::int16_t Handshake = 2;
  std::int16_t Irq = 0;
  std::string DropFilePath;
  // A banner to show: kHandshake and kInterrupt end the program, kPath goes
  // on in local mode.
  Banner banner = Banner::kNone;
};

// The command tail as DOS reads it: leading blanks removed, folded to
// capitals; the switch form when "/HSK", "/IRQ", "/PTH" or "/MMP" occurs.
CommandLine ParseCommandLine(std::string_view tail);

// The home directory: the program path up to and including its last "/".
std::string HomeDirectoryOf(const std::string& program_path);

inline constexpr const char* kUsageText =
    "Usage: echoreq [OPTIONS] [DROPFILE | /PTHdropfile /HSKn /IRQn]\n";

// Runs the door on `machine` after the options have been parsed; returns the
// exit code (always 0).
int RunDoor(Machine& machine, const LinuxOptions& options);

}  // namespace echoreq
