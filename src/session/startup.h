// The start of a call: the Linux options, the DOS-style command tail with its
// switches, the start-up banners, the home directory, the drop file, the door
// tables and the line, up to the call's Door.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/machine.h"
#include "session/door.h"
#include "session/session.h"

namespace echoreq {

struct LinuxOptions {
  bool help = false;
  bool version = false;
  // --check: test the setup in the home directory, and no call.
  bool check = false;
  // --requests: the request log as a table, no call.
  bool requests = false;
  std::optional<std::string> home;
  std::optional<std::string> console;
  LineOverride line;
  // --charset was given (auto included), so the environment's
  // ECHOREQ_CHARSET does not count.
  bool charset_given = false;
  std::string tail;  // the other words joined with single blanks
};

// Takes the "--" options (and "-h", the short form of --help) out of the
// words after the program name; the text of a clear message on a wrong
// option or value.
std::variant<LinuxOptions, std::string> ParseLinuxOptions(const std::vector<std::string>& words);

enum class Banner { kNone, kHandshake, kInterrupt, kPath };

struct CommandLine {
  std::int16_t CommsMode = 0;
  echoreq::Handshake Handshake = echoreq::Handshake::kRtsCts;
  std::int16_t Irq = 0;
  // The drop file's path in capitals, as the layout is recognised by it,
  // and the same characters as they were given, as the file is opened.
  std::string DropFilePath;
  std::string DropFileOpenPath;
  // A banner to show: kHandshake and kInterrupt end the program, kPath goes
  // on in local mode.
  Banner banner = Banner::kNone;
};

// The command tail as DOS reads it: leading blanks removed, folded to
// capitals; the switch form when "/HSK", "/IRQ", "/PTH" or "/MMP" occurs.
CommandLine ParseCommandLine(std::string_view tail);

// The banner line (exact text, blanks included); empty for kNone.
std::string BannerText(Banner banner);

// A start-up banner on the local screen: cleared, two empty lines, the
// banner, one empty line; then the wait of about 4 seconds.
void ShowBanner(Machine& machine, Banner banner);

// Waits until the clock has passed the seconds since midnight, rounded to a
// whole second, by more than 4 seconds; a wait across midnight ends after
// the same time.
void BannerWait(Clock& clock);

// The home directory: the program path up to and including its last "/"
// (empty when it holds none).
std::string HomeDirectoryOf(const std::string& program_path);

// The home directory of a door started with `options` on `machine`:
// --home (with a trailing "/"), else the program's own directory.
std::string HomeDirectoryFor(Machine& machine, const LinuxOptions& options);

inline constexpr const char* kUsageText =
    "Usage: echoreq [OPTIONS] [DROPFILE | /PTHdropfile /HSKn /IRQnn /MMPtext]\n"
    "\n"
    "  DROPFILE           the host's drop file (DORINFO*.DEF, DOOR.SYS, INFO.BBS,\n"
    "                     CALLINFO.BBS, SFDOORS.DAT, CHAIN.TXT, PCBOARD.SYS, DOOR32.SYS);\n"
    "                     none: local mode as the sysop\n"
    "  /PTHfile /HSKn ... the switch form: the drop file, handshake 0-3, interrupt 0-15;\n"
    "                     the line is then the serial device of the drop file's port\n"
    "  --home=DIR         where ECHOREQ.DAT, ECHOREQ.ERR and Echoreq.hlp live\n"
    "                     (default: the program's own directory); relative paths\n"
    "                     in the records are taken from it\n"
    "  --check            test the setup in the home directory as a call would use\n"
    "                     it, print each problem on a line, and end (exit code 1\n"
    "                     when there is one, 0 when all is well); no call begins\n"
    "  --requests         print the request log as a table and end; no call begins\n"
    "  --line=local|stdio|socket:FD|connect:HOST:PORT|DEVICE\n"
    "                     the caller's line, whatever the drop file says;\n"
    "                     connect: the door connects to the host's TCP port\n"
    "  --telnet           the line carries raw telnet: the door negotiates\n"
    "                     character mode with the caller's client\n"
    "  --console=DEVICE   the terminal on which the sysop watches the call\n"
    "  --emulation=ascii|ansi|avatar\n"
    "                     the caller's emulation, whatever the drop file says\n"
    "  --charset=cp437|utf-8|auto\n"
    "                     the caller's character set (also ECHOREQ_CHARSET);\n"
    "                     auto, the default, asks an ANSI caller's terminal\n"
    "  -h, --help         this text\n"
    "  --version          the version\n";

// Told each text that start-up shows before the line is open (a banner, the
// drop-file stop), as it is shown: the sysop's console is only attached
// with the line, so the program also reports these texts on its own.
using StartupNotice = std::function<void(const std::string&)>;

// Starts the call on `machine` after the options have been parsed: command
// line, banners, home directory, drop file, door tables, and the line opened
// by `session` (a session of `machine`). Returns the call's Door. A start-up
// banner that ends the door, a home directory that cannot serve or a drop
// file that cannot be read throws StartupStop (after showing its text on the
// local screen and telling `notice`, before any wait); an end of the call
// during the start (the sysop's exit key) throws DoorExit.
Door StartCall(Machine& machine, Session& session, const LinuxOptions& options,
               const StartupNotice& notice = {});

}  // namespace echoreq
