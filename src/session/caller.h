// What the drop file and the command line say about the caller and the line.
// Filled once at start-up: every value the door reckons with is read here,
// once, into its type; texts stay texts only where the door shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line.h"
#include "terminal/output.h"

namespace echoreq {

enum class DropFileKind : std::int16_t {
  kNotRecognised = -1,
  kLocalDefault = 0,
  kDorinfo = 1,
  kDoorSys = 2,
  kInfoBbs = 3,
  kCallinfo = 4,
  kSfdoors = 5,
  kChainTxt = 6,
  kPcboard = 7,
  kDoor32 = 8,
};

// The caller's terminal as the drop file's emulation code describes it. The
// code is read in two ways, as BBS doors have always read it: its number
// picks the emulation (none or 0 plain ASCII, 1 ANSI, 2 and above AVATAR),
// while the colour of the door's own screens and the key line's tag go by
// its bytes ("Y" gives colour and the AVATAR tag, "1 " colour and no tag).
struct CallerTerminal {
  Emulation emulation = Emulation::kAscii;
  bool colour = false;
  // The key line's emulation tag; none for a code that is neither "0", "1"
  // nor "2" and above.
  std::optional<Emulation> tag;
  // The code as the drop file wrote it, for the door's message table.
  std::string code;
};

// The terminal of an emulation code as a drop file writes it.
CallerTerminal TerminalOfCode(std::string_view code);
// The terminal of an emulation the command line names: as its code ("0",
// "1" or "2") would give it.
CallerTerminal TerminalOf(Emulation emulation);

// DOOR32.SYS lines 1 and 2: how the host hands the line over, and the line's
// open descriptor.
struct Door32Line {
  enum class CommType : std::uint8_t {
    kLocal,   // 0
    kSerial,  // 1
    kTelnet,  // 2
    kOther,   // a type this door does not know
  };
  CommType comm_type = CommType::kLocal;
  // As line 2 gives it; hosts write -1, or 0 for a terminal, when they name
  // none.
  int handle = -1;
};

struct CallerRecord {
  // The path in capitals as the command line gave it; "No file Name" for the
  // local default caller.
  std::string DropFilePath;
  DropFileKind Kind = DropFileKind::kNotRecognised;
  bool DropFileRead = false;
  // Shown as the drop file writes them.
  std::string UserName;
  std::string Location;
  std::string SpeedText;
  // The serial port: 0 none (local, or a port text without digits), 1 =
  // COM1, or a UART base address.
  int Port = 0;
  CallerTerminal Terminal;
  std::int32_t MinutesLeft = 0;
  // Wide enough for the local default caller's 32768 (above every 16-bit
  // level of a network record).
  std::int64_t SecurityLevel = 0;
  // The BBS node the call is on, where the drop file names it (DOOR.SYS,
  // DOOR32.SYS, the digit of DORINFOn.DEF).
  std::optional<int> Node;
  // Only a DOOR32.SYS names the line itself.
  std::optional<Door32Line> Door32;
  // Line parameters of the command line: CommsMode 1 when it held switches
  // (direct: the door drives the port's serial device), else 0. The
  // interrupt line is kept as given; Linux needs none.
  std::int16_t CommsMode = 0;
  echoreq::Handshake Handshake = echoreq::Handshake::kRtsCts;
  std::int16_t Irq = 0;
};

}  // namespace echoreq
