/*
 * Turns a console's byte stream into BIOS keys. Feed only queues bytes; Next takes one key at a
 * time off the front of that queue, using the tables here to map ALT keys and the ends of escape
 * sequences to scan codes. A key may be split across reads, so Next leaves an incomplete sequence
 * queued until more bytes come or the caller reports idle input.
 */
#include "protocol/key_codes.h"

#include <cctype>

namespace echoreq {

std::optional<std::uint8_t> AltScanCode(std::uint8_t byte) {
  // Scan codes of the letter keys, A to Z.
  static constexpr std::uint8_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (byte >= 'a' && byte <= 'z') return kLetters[byte - 'a'];
  if (byte >= 'A' && byte <= 'Z') return kLetters[byte - 'A'];
  // The digit row counts on from 120, so '3' gives 122, and '0' follows '9' (128) as 129.
  if (byte >= '1' && byte <= '9') return static_cast<std::uint8_t>(120 + (byte - '1'));
  if (byte == '0') return 129;
  if (byte == '-') return scan::kAltMinus;
  if (byte == '=' || byte == '+') return scan::kAltEquals;
  return std::nullopt;
}

void ConsoleKeyDecoder::Feed(std::string_view bytes) {
  for (char c : bytes) bytes_.push_back(static_cast<std::uint8_t>(c));
}

namespace {

std::optional<std::uint8_t> FinalToScan(std::uint8_t final) {
  switch (final) {
    case 'A':
      return scan::kUp;
    case 'B':
      return scan::kDown;
    case 'C':
      return scan::kRight;
    case 'D':
      return scan::kLeft;
    case 'H':
      return scan::kHome;
    case 'F':
      return scan::kEnd;
    default:
      return std::nullopt;
  }
}

// Home and End each have two numbers because terminals differ in which they send.
std::optional<std::uint8_t> TildeToScan(int number) {
  switch (number) {
    case 1:
    case 7:
      return scan::kHome;
    case 2:
      return scan::kInsert;
    case 3:
      return scan::kDelete;
    case 4:
    case 8:
      return scan::kEnd;
    case 5:
      return scan::kPageUp;
    case 6:
      return scan::kPageDown;
    default:
      return std::nullopt;
  }
}

}  // namespace

// An empty result can also mean that a begun sequence is waiting; the loop repeats only after
// dropping an unknown one.
std::optional<BiosKey> ConsoleKeyDecoder::Next(bool input_idle) {
  for (;;) {
    if (bytes_.empty()) return std::nullopt;
    const std::uint8_t first = bytes_.front();
    if (first != 27) {
      bytes_.pop_front();
      return BiosKey{first, 0, false};
    }
    if (bytes_.size() == 1) {
      if (!input_idle) return std::nullopt;
      bytes_.pop_front();
      return BiosKey{27, 1, false};
    }
    const std::uint8_t second = bytes_[1];
    if (second == '[' || second == 'O') {
      // A CSI or SS3 sequence: parameters, then a final byte.
      // Only the first parameter names the key; a second one (";5") carries
      // the modifiers, which the BIOS keys here do not tell apart.
      std::size_t i = 2;
      // ESC [ 3 ; 5 ~ leaves 3 here, which is Delete. Digits stop counting once the number reaches
      // 1000, so a long run cannot overflow it.
      int number = 0;
      bool first_parameter = true;
      while (i < bytes_.size() && ((bytes_[i] >= '0' && bytes_[i] <= '9') || bytes_[i] == ';')) {
        if (bytes_[i] == ';')
          first_parameter = false;
        else if (first_parameter && number < 1000)
          number = number * 10 + (bytes_[i] - '0');
        ++i;
      }
      // Nothing has been removed yet, so the next call reads the sequence again from its start.
      if (i >= bytes_.size()) {
        if (!input_idle) return std::nullopt;
        // An unfinished sequence: ESC alone, the rest as plain keys.
        bytes_.pop_front();
        return BiosKey{27, 1, false};
      }
      const std::uint8_t final = bytes_[i];
      std::optional<std::uint8_t> code = final == '~' ? TildeToScan(number) : FinalToScan(final);
      // Erased before the code is checked, so that an unknown sequence goes too, final byte
      // included.
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(i + 1));
      if (code) return BiosKey{0, *code, false};
      continue;  // an unknown sequence is dropped
    }
    if (auto scan_code = AltScanCode(second)) {
      bytes_.pop_front();
      bytes_.pop_front();
      return BiosKey{0, *scan_code, true};
    }
    // Only the ESC is taken; the second byte stays queued and may begin a sequence itself, as in
    // ESC ESC [ A.
    bytes_.pop_front();
    return BiosKey{27, 1, false};
  }
}

}  // namespace echoreq
