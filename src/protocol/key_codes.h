// The keys of the PC keyboard as the BIOS gives them, and the decoder that
// turns the bytes of a terminal (the sysop's console) into such keys.
//
// A BIOS key has a character code and a scan code. Ordinary keys carry their
// byte; cursor keys, Home, End, Delete and the ALT combinations carry
// character code 0 and a PC scan code.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace echoreq {

namespace scan {
inline constexpr std::uint8_t kAltR = 19;
inline constexpr std::uint8_t kAltH = 35;
inline constexpr std::uint8_t kAltJ = 36;
inline constexpr std::uint8_t kAltX = 45;
inline constexpr std::uint8_t kAltC = 46;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;
inline constexpr std::uint8_t kAltMinus = 130;
inline constexpr std::uint8_t kAltEquals = 131;
}  // namespace scan

struct BiosKey {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;
  bool alt = false;  // the key was pressed with ALT held
  // The BIOS code: the character code, or minus the scan code when it is 0.
  int Code() const { return character != 0 ? character : -static_cast<int>(scan); }
  bool operator==(const BiosKey&) const = default;
};

// The PC scan code of ALT with a letter, a digit, "-" or "=" (ALT-H is 35,
// ALT-1 is 120, ALT-minus 130, ALT-equals 131); nullopt for other bytes.
std::optional<std::uint8_t> AltScanCode(std::uint8_t byte);

// Decodes a console's byte stream: ordinary bytes are keys of their own;
// ESC [ A/B/C/D/H/F, ESC O A/B/C/D/H/F, ESC [ 1~ 2~ 3~ 4~ 5~ 6~ 7~ 8~ are the
// cursor and editing keys; ESC followed at once by a letter, digit, "-" or
// "=" is that key with ALT held; a lone ESC is ESC.
class ConsoleKeyDecoder {
 public:
  // Adds bytes read from the console in one read.
  void Feed(std::string_view bytes);
  // The next complete key, if any. When `input_idle` is true (nothing more
  // arrived for a moment) a pending lone ESC or an unfinished sequence is
  // given up as plain keys.
  std::optional<BiosKey> Next(bool input_idle);
  bool Pending() const { return !bytes_.empty(); }

 private:
  std::deque<std::uint8_t> bytes_;
};

}  // namespace echoreq
