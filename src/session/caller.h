// What the drop file and the command line say about the caller and the line.
// Filled once at start-up; values from the drop file are kept as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

struct CallerRecord {
  // The path in capitals as the command line gave it; "No file Name" for the
  // local default caller.
  std::string DropFilePath;
  DropFileKind Kind = DropFileKind::kNotRecognised;
  bool DropFileRead = false;
  std::string UserName;
  std::string Location;
  std::string SpeedText;
  std::string PortText;
  std::string EmulationCode;
  std::string MinutesText;
  std::string SecurityText;
  // Line parameters of the command line: CommsMode 1 when it held switches
  // (direct: the door drives the port's serial device), else 0.
  std::int16_t CommsMode = 0;
  std::int16_t Handshake = 2;
  std::int16_t Irq = 0;
  // DOOR32.SYS: the comm type (0 local, 1 serial, 2 telnet) and the open
  // descriptor of the line (lines 1 and 2); -1 for every other layout.
  int Door32CommType = -1;
  int Door32Descriptor = -1;
};

// The caller's security level (the numeric value of SecurityText, rounded;
// 0 when empty) as a number wide enough for the local default
// caller's 32768 (above every 16-bit level of a network record).
std::int64_t SecurityLevel(const CallerRecord& caller);

}  // namespace echoreq
