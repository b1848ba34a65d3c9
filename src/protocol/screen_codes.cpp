#include "protocol/screen_codes.h"

#include "protocol/byte_vectors.h"
#include "protocol/terminal_codes.h"

namespace echoreq {
namespace {

using namespace control;

constexpr bool Printable(std::uint8_t byte) {
  return PrintsInGround(byte);
}

// The end of the printable run that goes on at `at`. Plain text is looked
// at sixteen bytes at a time, up to the next byte below 20h, which is read
// alone (a glyph such as ^N goes on with the run). The bytes from
// `readable` on may be read.
const char* PrintableRunEnd(const char* at, const char* end, const char* readable) {
  for (;;) {
    // Signed: the bytes from 80h up are below 0.
    at = FindFirst16(
        at, end, [](Bytes16 bytes) { return (bytes >= 0) & (bytes < 0x20); }, readable);
    if (at == end || !Printable(static_cast<std::uint8_t>(*at))) return at;
    ++at;
  }
}

// Every AVATAR code and the parameter bytes it takes.
struct AvatarShape {
  std::uint8_t lead;
  std::uint8_t command;
  std::uint8_t parameters;
};
constexpr AvatarShape kAvatarCodes[] = {
    {avatar::kRepeatCharacter, 0, 2},  // character, count
    {avatar::kLead, avatar::kSetAttribute, 1},
    {avatar::kLead, avatar::kBlinkOn, 0},
    {avatar::kLead, avatar::kCursorUp, 0},
    {avatar::kLead, avatar::kCursorDown, 0},
    {avatar::kLead, avatar::kCursorLeft, 0},
    {avatar::kLead, avatar::kCursorRight, 0},
    {avatar::kLead, avatar::kClearToEndOfRow, 0},
    {avatar::kLead, avatar::kGoTo, 2},
    {avatar::kLead, avatar::kInsertModeOn, 0},  // then another command byte
    {avatar::kLead, avatar::kScrollUp, 5},
    {avatar::kLead, avatar::kScrollDown, 5},
    {avatar::kLead, avatar::kClearArea, 3},
    {avatar::kLead, avatar::kFillArea, 4},
    {avatar::kLead, avatar::kDeleteCharacter, 0},
    {avatar::kLead, avatar::kRepeatPattern, 1},  // the length; the pattern and count follow
};

constexpr std::size_t ParametersOf(std::uint8_t lead, std::uint8_t command) {
  for (const AvatarShape& code : kAvatarCodes)
    if (code.lead == lead && code.command == command) return code.parameters;
  return 0;
}

constexpr std::size_t kRepeatCharacterParameters = ParametersOf(avatar::kRepeatCharacter, 0);

// The table by command byte for the reading: the parameter bytes, or -1
// for a byte that is no command.
constexpr std::array<std::int8_t, 256> kCommandParameters = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (const AvatarShape& code : kAvatarCodes)
    if (code.lead == avatar::kLead) table[code.command] = static_cast<std::int8_t>(code.parameters);
  return table;
}();

// The final bytes of the ANSI sequences the door knows (ESC [ ... M, music,
// is read on by the tokenizer itself).
constexpr bool CsiFinal(std::uint8_t byte) {
  switch (byte) {
    case 'H':
    case 'f':
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 's':
    case 'u':
    case 'J':
    case 'K':
    case 'm':
    case 'n':
      return true;
    default:
      return false;
  }
}

// A number takes another digit only while it is below this.
constexpr int kGrowsBelow = 199;
static_assert(kGrowsBelow * 10 - 1 == CsiParameters::kMaxValue);

}  // namespace

std::uint8_t ScreenCodeParser::AvatarCommandInProgress() const {
  return state_ == State::kAvatarParam && lead_ == avatar::kLead ? command_ : 0;
}

[[gnu::always_inline]] inline void ScreenCodeParser::GroundControl(std::uint8_t byte,
                                                                   ScreenCodeEngine& engine) {
  if (byte == kEscape) {
    state_ = State::kEscape;
  } else if (avatar_ && byte == avatar::kLead) {
    lead_ = avatar::kLead;
    state_ = State::kAvatarCommand;
  } else if (avatar_ && byte == avatar::kRepeatCharacter) {
    lead_ = avatar::kRepeatCharacter;
    command_ = 0;
    wanted_ = kRepeatCharacterParameters;
    buffered_ = 0;
    state_ = State::kAvatarParam;
  } else {
    engine.Execute(byte);
  }
}

[[gnu::always_inline]] inline bool ScreenCodeParser::Escape(std::uint8_t byte) {
  if (byte != '[') {
    state_ = State::kGround;
    return false;
  }
  parameters_.count_ = 0;
  accumulator_ = 0;
  digit_ = false;
  state_ = State::kCsiEntry;
  return true;
}

void ScreenCodeParser::StoreParameter(int value, bool digit) {
  if (digit && parameters_.count_ < CsiParameters::kMaxCount)
    parameters_.values_[parameters_.count_++] = static_cast<std::uint16_t>(value);
}

[[gnu::always_inline]] inline const char* ScreenCodeParser::CsiParameterRun(const char* at,
                                                                            const char* end) {
  // Digits and semicolons make up most of a sequence: they are read in a
  // loop of their own, and the byte that ends the run goes to CsiEnd.
  int accumulator = accumulator_;
  bool digit = digit_;
  const char* const start = at;
  for (; at < end; ++at) {
    const auto byte = static_cast<std::uint8_t>(*at);
    if (byte >= '0' && byte <= '9' && accumulator < kGrowsBelow) {
      accumulator = accumulator * 10 + (byte - '0');
      digit = true;
    } else if (byte == ';') {
      StoreParameter(accumulator, digit);
      accumulator = 0;
      digit = false;
    } else {
      break;
    }
  }
  accumulator_ = accumulator;
  digit_ = digit;
  if (at != start) state_ = State::kCsiParam;
  return at;
}

// The byte after the parameters: a final byte, "M", or a byte that ends the
// code (a digit too many among them).
[[gnu::always_inline]] inline bool ScreenCodeParser::CsiEnd(std::uint8_t byte,
                                                            ScreenCodeEngine& engine) {
  if (byte == 'M') {
    state_ = State::kMusicEntry;
    return true;
  }
  state_ = State::kGround;
  if (!CsiFinal(byte)) return false;
  StoreParameter(accumulator_, digit_);
  engine.CsiDispatch(parameters_, byte);
  return true;
}

bool ScreenCodeParser::MusicEntry(std::uint8_t byte) {
  if (byte != 'F') {
    state_ = State::kGround;
    return false;
  }
  notes_ = 0;
  state_ = State::kMusicString;
  return true;
}

bool ScreenCodeParser::MusicString(std::uint8_t byte, ScreenCodeEngine& engine) {
  if (byte != kMusicEnd && byte != kEscape) {
    if (notes_ < music_.size()) music_[notes_++] = static_cast<char>(byte);
    return true;
  }
  state_ = State::kGround;
  engine.MusicDispatch({music_.data(), notes_});
  return byte == kMusicEnd;
}

bool ScreenCodeParser::AvatarCommand(std::uint8_t byte, ScreenCodeEngine& engine) {
  const int parameters = kCommandParameters[byte];
  if (parameters < 0) {
    state_ = State::kGround;
    return false;
  }
  command_ = byte;
  if (parameters > 0) {
    wanted_ = static_cast<std::size_t>(parameters);
    buffered_ = 0;
    state_ = State::kAvatarParam;
    return true;
  }
  if (byte != avatar::kInsertModeOn) state_ = State::kGround;
  engine.AvatarDispatch({avatar::kLead, byte, {}});
  return true;
}

bool ScreenCodeParser::AvatarParam(std::uint8_t byte, ScreenCodeEngine& engine) {
  buffer_[buffered_++] = static_cast<char>(byte);
  // A pattern's length byte says how many more follow: the pattern, then
  // the count.
  if (buffered_ == 1 && lead_ == avatar::kLead && command_ == avatar::kRepeatPattern)
    wanted_ = 1 + std::size_t{byte} + 1;
  if (buffered_ < wanted_) return true;
  state_ = State::kGround;
  engine.AvatarDispatch({lead_, command_, {buffer_.data(), buffered_}});
  return true;
}

void ScreenCodeParser::Feed(std::string_view bytes, ScreenCodeEngine& engine) {
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  // The first byte that neither Print nor PassCodes has had yet.
  const char* unpassed = at;
  const bool pass = engine.PassesCodes();
  while (at < end) {
    const auto byte = static_cast<std::uint8_t>(*at);
    if (state_ == State::kGround) {
      if (!Printable(byte)) {
        ++at;
        GroundControl(byte, engine);
        continue;
      }
      const char* const run = at;
      at = PrintableRunEnd(at + 1, end, bytes.data());
      if (pass && unpassed < run)
        engine.PassCodes({unpassed, static_cast<std::size_t>(run - unpassed)});
      engine.Print({run, static_cast<std::size_t>(at - run)});
      unpassed = at;
      continue;
    }
    // Each state's reading says whether it took the byte; one that did not
    // has ended its code, and the byte is read again in Ground.
    bool taken = false;
    switch (state_) {
      case State::kEscape:
        taken = Escape(byte);
        break;
      case State::kCsiEntry:
      case State::kCsiParam:
        at = CsiParameterRun(at, end);
        if (at == end) continue;
        taken = CsiEnd(static_cast<std::uint8_t>(*at), engine);
        break;
      case State::kMusicEntry:
        taken = MusicEntry(byte);
        break;
      case State::kMusicString:
        taken = MusicString(byte, engine);
        break;
      case State::kAvatarCommand:
        taken = AvatarCommand(byte, engine);
        break;
      case State::kAvatarParam:
        taken = AvatarParam(byte, engine);
        break;
      case State::kGround:
        break;
    }
    if (taken) ++at;
  }
  if (pass && unpassed < end)
    engine.PassCodes({unpassed, static_cast<std::size_t>(end - unpassed)});
}

}  // namespace echoreq
