// The codes that the door's screens share: the PC colour numbers as ANSI
// colour numbers, and the AVATAR control codes. The door's output writes
// them for the caller, the local interpreter reads them back onto the
// sysop's screen, and the console presenter turns the local screen's PC
// attributes into ANSI for the sysop's terminal; one table serves all three,
// so that they cannot disagree. Constants only: nothing here touches the
// machine.
#pragma once

#include <array>
#include <cstdint>

namespace echoreq {

// PC colours 0-7 (black, blue, green, cyan, red, magenta, brown, white; 8-15
// are their bright forms) as the ANSI colour n of ESC "[3n" "m" and
// ESC "[4n" "m": blue and red swap, and so do cyan and brown.
inline constexpr std::array<std::uint8_t, 8> kPcToAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// The ANSI colour number of a PC colour (only its low three bits count).
constexpr int AnsiColourOf(int pc_colour) {
  return kPcToAnsiColour[static_cast<std::size_t>(pc_colour & 7)];
}

// The PC colour of an ANSI colour number 0-7. The swaps undo themselves, so
// the same table reads both ways.
constexpr int PcColourOf(int ansi_colour) {
  return kPcToAnsiColour[static_cast<std::size_t>(ansi_colour & 7)];
}

static_assert(PcColourOf(AnsiColourOf(1)) == 1 && PcColourOf(AnsiColourOf(6)) == 6);

// The control bytes the door's screens act on.
namespace control {
inline constexpr std::uint8_t kNul = 0;
inline constexpr std::uint8_t kBell = 7;
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kLineFeed = 10;
inline constexpr std::uint8_t kFormFeed = 12;
inline constexpr std::uint8_t kReturn = 13;
inline constexpr std::uint8_t kMusicEnd = 14;  // ^N, the end of an ANSI music string
inline constexpr std::uint8_t kEscape = 27;
}  // namespace control

// AVATAR codes. kLead (^V) starts a command: the command byte follows, then
// its parameter bytes. kRepeatCharacter (^Y) stands alone.
namespace avatar {

inline constexpr std::uint8_t kLead = 22;             // ^V
inline constexpr std::uint8_t kRepeatCharacter = 25;  // ^Y character count

// Command bytes after kLead, with their parameters.
inline constexpr std::uint8_t kSetAttribute = 1;  // attribute
inline constexpr std::uint8_t kBlinkOn = 2;
inline constexpr std::uint8_t kCursorUp = 3;
inline constexpr std::uint8_t kCursorDown = 4;
inline constexpr std::uint8_t kCursorLeft = 5;
inline constexpr std::uint8_t kCursorRight = 6;
inline constexpr std::uint8_t kClearToEndOfRow = 7;
inline constexpr std::uint8_t kGoTo = 8;  // row column
inline constexpr std::uint8_t kInsertModeOn = 9;
inline constexpr std::uint8_t kScrollUp = 10;    // lines top left bottom right
inline constexpr std::uint8_t kScrollDown = 11;  // lines top left bottom right
inline constexpr std::uint8_t kClearArea = 12;   // attribute rows columns
inline constexpr std::uint8_t kFillArea = 13;    // attribute character rows columns
inline constexpr std::uint8_t kDeleteCharacter = 14;
inline constexpr std::uint8_t kRepeatPattern = 25;  // length pattern count (^V ^Y)

}  // namespace avatar
}  // namespace echoreq
