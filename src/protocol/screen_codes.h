// The door's screen codes as one grammar: a tokenizer reads the bytes the
// door sends the caller and hands what they mean to an engine, which gives
// the actions their effect. The local screen's interpreter is one engine
// (it draws the cells); the UTF-8 translation for the caller is another (it
// turns the printed characters into UTF-8 and passes every code as it is).
//
// The grammar, by the tokenizer's states (named as the DEC/vt100.net parser
// names its own):
//
//   Ground         text. Runs of printable bytes are handed on as one Print.
//                  NUL BEL BS TAB LF FF CR are controls (Execute); so are ^V
//                  and ^Y when AVATAR codes are off. ESC goes to Escape; with
//                  AVATAR codes on, ^V goes to AvatarCommand and ^Y (repeat
//                  character) to AvatarParam for its two bytes. Every other
//                  byte, the control-range glyphs included, is printable.
//   Escape         after ESC: "[" goes to CsiEntry; any other byte ends the
//                  code (the ESC means nothing) and is read again in Ground.
//   CsiEntry,      the parameters of ESC [: digits and ";". A parameter
//   CsiParam       without digits takes no place in the list (ESC[;5H has
//                  the one parameter 5); the first 10 are kept, the rest
//                  read and dropped. A number is read while it stays at most
//                  1989: a digit that comes when 199 or more has been read
//                  ends the code and is read again in Ground. One of the
//                  final bytes H f A B C D s u J K m n dispatches the
//                  sequence; "M" goes to MusicEntry; any other byte ends the
//                  code and is read again in Ground (so ESC[?7h prints ?7h).
//   MusicEntry     after ESC [ ... M: "F" starts a music string; any other
//                  byte ends the code and is read again in Ground.
//   MusicString    the notes, up to ^N, which ends the string; an ESC ends
//                  it too and is read again in Ground.
//   AvatarCommand  after ^V: a command byte of the AVATAR table (see
//                  screen_codes.cpp) dispatches at once when it takes no
//                  parameter bytes, or goes to AvatarParam; ^V ^I (insert
//                  mode) dispatches and stays here, so the next byte is a
//                  command again; any other byte ends the code and is read
//                  again in Ground.
//   AvatarParam    the code's parameter bytes, whatever their values. ^V ^Y
//                  (repeat pattern) takes a length L, then L pattern bytes
//                  and a count (a zero length still has its count).
//
// Every code may be split across Feed calls: the state is kept between them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/terminal_codes.h"

namespace echoreq {

// The numeric parameters of an ANSI sequence, in the order given. A
// parameter that was not given is missing, which is not the same as 0:
// ESC[A moves one row, ESC[0A none.
class CsiParameters {
 public:
  static constexpr std::size_t kMaxCount = 10;
  // The most a parameter can hold (198 × 10 + 9).
  static constexpr int kMaxValue = 1989;

  std::size_t Count() const { return count_; }
  // Parameter i, or nothing when fewer were given.
  std::optional<int> operator[](std::size_t i) const {
    if (i >= count_) return std::nullopt;
    return values_[i];
  }
  // Parameter i, or `missing` when fewer were given.
  int ValueOr(std::size_t i, int missing) const { return i < count_ ? values_[i] : missing; }

 private:
  friend class ScreenCodeParser;
  std::array<std::uint16_t, kMaxCount> values_{};
  std::size_t count_ = 0;
};

// An AVATAR code: ^V and a command byte, or ^Y (repeat character) alone,
// with its parameter bytes.
struct AvatarCode {
  std::uint8_t lead;     // avatar::kLead (^V) or avatar::kRepeatCharacter (^Y)
  std::uint8_t command;  // after ^V: the command byte; after ^Y: 0
  std::string_view parameters;
};

// What the tokenizer hands on. The views and parameters it passes are valid
// during the call only (an engine may feed the tokenizer again from inside
// a call, as a repeat pattern does, and that reuses them).
class ScreenCodeEngine {
 public:
  // `passes_codes`: the engine wants the bytes of the codes themselves
  // (PassCodes); the others are spared the call.
  explicit ScreenCodeEngine(bool passes_codes = false) : passes_codes_(passes_codes) {}
  virtual ~ScreenCodeEngine() = default;

  // Printable bytes (at least one), in Ground.
  virtual void Print(std::string_view run) = 0;
  // A control byte in Ground.
  virtual void Execute(std::uint8_t control) = 0;
  // ESC [ parameters and one of the final bytes H f A B C D s u J K m n.
  virtual void CsiDispatch(const CsiParameters& parameters, std::uint8_t final_byte) = 0;
  // A complete AVATAR code.
  virtual void AvatarDispatch(const AvatarCode& code) = 0;
  // An ANSI music string has ended; `notes` are its first kMaxMusicNotes bytes.
  virtual void MusicDispatch(std::string_view notes) = 0;
  // Every byte that is not printed, as read: controls, codes, their
  // parameters, the ESC and ^V of codes that came to nothing. With the
  // Print runs, in order, they make up the bytes fed, each once.
  virtual void PassCodes(std::string_view) {}

  bool PassesCodes() const { return passes_codes_; }

 private:
  bool passes_codes_;
};

// True for a byte that Ground reads as printable; false for its controls
// (NUL BEL BS TAB LF FF CR), for ESC, ^V and ^Y.
constexpr bool PrintsInGround(std::uint8_t byte) {
  using namespace control;
  constexpr std::uint32_t kNotPrinted =
      1u << kNul | 1u << kBell | 1u << kBackspace | 1u << kTab | 1u << kLineFeed | 1u << kFormFeed |
      1u << kReturn | 1u << avatar::kLead | 1u << avatar::kRepeatCharacter | 1u << kEscape;
  return byte >= 0x20 || !(kNotPrinted >> byte & 1u);
}

class ScreenCodeParser {
 public:
  static constexpr std::size_t kMaxMusicNotes = 255;

  enum class State : std::uint8_t {
    kGround,
    kEscape,
    kCsiEntry,
    kCsiParam,
    kMusicEntry,
    kMusicString,
    kAvatarCommand,
    kAvatarParam,
  };

  // AVATAR codes (^V, ^Y) are read only when on; when off, ^V and ^Y are
  // controls like the others.
  void SetAvatar(bool on) { avatar_ = on; }
  // Reads `bytes`, handing each action on to `engine` as it completes.
  void Feed(std::string_view bytes, ScreenCodeEngine& engine);
  // Back to Ground, forgetting a code half read.
  void Reset() { state_ = State::kGround; }
  State CurrentState() const { return state_; }
  // The command byte of the ^V code whose parameter bytes are being read;
  // 0 in any other state.
  std::uint8_t AvatarCommandInProgress() const;

 private:
  bool Escape(std::uint8_t byte);
  const char* CsiParameterRun(const char* at, const char* end);
  bool CsiEnd(std::uint8_t byte, ScreenCodeEngine& engine);
  bool MusicEntry(std::uint8_t byte);
  bool MusicString(std::uint8_t byte, ScreenCodeEngine& engine);
  bool AvatarCommand(std::uint8_t byte, ScreenCodeEngine& engine);
  bool AvatarParam(std::uint8_t byte, ScreenCodeEngine& engine);
  void GroundControl(std::uint8_t byte, ScreenCodeEngine& engine);
  void StoreParameter(int value, bool digit);

  State state_ = State::kGround;
  bool avatar_ = true;

  CsiParameters parameters_;
  int accumulator_ = 0;
  bool digit_ = false;

  std::uint8_t lead_ = 0;
  std::uint8_t command_ = 0;
  std::size_t wanted_ = 0;          // the AVATAR parameter bytes the code takes
  std::size_t buffered_ = 0;        // of them read so far
  std::array<char, 257> buffer_{};  // a length, up to 255 pattern bytes, a count

  std::size_t notes_ = 0;
  std::array<char, kMaxMusicNotes> music_{};
};

}  // namespace echoreq
