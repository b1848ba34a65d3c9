#include "protocol/charset.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "protocol/byte_vectors.h"
#include "protocol/presenter.h"
#include "protocol/terminal_codes.h"

namespace echoreq {
namespace {

// The end of the bytes from `at` on that reach a UTF-8 caller as they are
// in text: the ASCII of 20h-7Eh, and CR and LF. The bytes from `readable`
// on may be read.
const char* PlainRunEnd(const char* at, const char* end, const char* readable) {
  return FindFirst16(
      at, end,
      [](Bytes16 bytes) {
        // Signed: the bytes from 80h up are below 20h.
        return ((bytes < 0x20) & (bytes != '\r') & (bytes != '\n')) | (bytes == 0x7F);
      },
      readable);
}

// Where the translation of text outside every code stopped.
struct GroundTranslated {
  const char* stop;    // where a code may begin, or the end
  const char* copied;  // from here to `stop`: bytes that go as they are, not yet put out
};

// Text outside every code from `at` on, translated onto `out` up to the
// first byte that may begin a code. One look at every sixteen bytes finds
// all the bytes that are not plain ASCII; the plain ones between them go on
// in one piece, and so do the controls, which reach the caller as they are.
// The last such piece is left to the caller (a text without a translated
// byte then needs no copy at all). The bytes from `readable` on may be read.

GroundTranslated TranslateGround(const char* at, const char* end, const char* readable,
                                 std::string& out) {
  const auto not_plain = [](Bytes16 bytes) {
    // Signed: the bytes from 80h up are below 20h.
    return ((bytes < 0x20) & (bytes != '\r') & (bytes != '\n')) | (bytes == 0x7F);
  };
  const char* copied = at;  // from here to the byte looked at: as they are
  for (const char* next = at; next < end;) {
    const char* base = next;
    unsigned found = 0;
    const auto left = end - next;
    if (left >= 16) {
      found = Mask16(not_plain(Load16(next)));
      next += 16;
    } else if (end - readable >= 16) {
      // The sixteen bytes that end with the text; those before `next` were
      // looked at already.
      base = end - 16;
      found = Mask16(not_plain(Load16(base))) & (~0u << (16 - left));
      next = end;
    } else {
      char room[16] = {};
      std::memcpy(room, next, static_cast<std::size_t>(left));
      found = Mask16(not_plain(Load16(room))) & ((1u << left) - 1);
      next = end;
    }
    for (; found != 0; found &= found - 1) {
      const char* const at_byte = base + std::countr_zero(found);
      const auto byte = static_cast<std::uint8_t>(*at_byte);
      if (PrintsInGround(byte)) {
        out.append(copied, at_byte);
        out += Cp437ToUtf8(byte);
        copied = at_byte + 1;
      } else if (byte == control::kEscape || byte == avatar::kLead ||
                 byte == avatar::kRepeatCharacter) {
        return {at_byte, copied};
      }
    }
  }
  return {end, copied};
}

// The engine of the screen codes that gives the caller's terminal UTF-8 for
// every printed character and every code as it is.
class Utf8Translation final : public ScreenCodeEngine {
 public:
  explicit Utf8Translation(std::string& out) : ScreenCodeEngine(/*passes_codes=*/true), out_(out) {}

  void Print(std::string_view run) override {
    // The ASCII (20h-7Eh), which is UTF-8 as it is, goes in runs; every
    // other glyph in its UTF-8 bytes.
    const char* at = run.data();
    const char* const end = at + run.size();
    while (at < end) {
      const char* const plain_end = PlainRunEnd(at, end, run.data());
      out_.append(at, plain_end);
      if (plain_end == end) return;
      out_ += Cp437ToUtf8(static_cast<std::uint8_t>(*plain_end));
      at = plain_end + 1;
    }
  }
  void PassCodes(std::string_view codes) override { out_.append(codes); }
  void Execute(std::uint8_t) override {}
  void CsiDispatch(const CsiParameters&, std::uint8_t) override {}
  void AvatarDispatch(const AvatarCode&) override {}
  void MusicDispatch(std::string_view) override {}

 private:
  std::string& out_;
};

// The code point of the UTF-8 text of one glyph.
char32_t CodePointOf(std::string_view utf8) {
  const auto b = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<std::uint8_t>(utf8[i]));
  };
  if (utf8.size() == 1) return b(0);
  if (utf8.size() == 2) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
  if (utf8.size() == 3) return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
  return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
}

struct Reverse {
  char32_t code_point;
  std::uint8_t byte;
};

// The glyphs of 20h-FFh by code point, for the keys; not 7Fh, which as a key
// is DEL, the Backspace of Linux terminals.
const std::array<Reverse, 223>& ReverseTable() {
  static const std::array<Reverse, 223> table = [] {
    std::array<Reverse, 223> t{};
    std::size_t n = 0;
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
      if (byte == 0x7F) continue;
      const auto b = static_cast<std::uint8_t>(byte);
      t[n++] = {CodePointOf(Cp437ToUtf8(b)), b};
    }
    std::sort(t.begin(), t.end(),
              [](const Reverse& x, const Reverse& y) { return x.code_point < y.code_point; });
    return t;
  }();
  return table;
}

// The start of a UTF-8 sequence of two to four bytes: the bits its lead byte
// holds, how many continuation bytes follow, and the lowest code point the
// sequence may name (anything lower is an overlong form). False for a byte
// that leads no sequence (below 80h, a continuation byte, C0, C1, F5-FF).
bool StartSequence(std::uint8_t byte, char32_t& code_point, int& wanted, char32_t& lowest) {
  if (byte >= 0xC2 && byte <= 0xDF) {
    code_point = byte & 0x1F;
    wanted = 1;
    lowest = 0x80;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    code_point = byte & 0x0F;
    wanted = 2;
    lowest = 0x800;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    code_point = byte & 0x07;
    wanted = 3;
    lowest = 0x10000;
  } else {
    return false;
  }
  return true;
}

bool IsContinuation(std::uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

// A whole sequence names a character: not overlong, not a surrogate, not
// beyond U+10FFFF.
bool IsCharacter(char32_t code_point, char32_t lowest) {
  return code_point >= lowest && code_point <= 0x10FFFF &&
         !(code_point >= 0xD800 && code_point <= 0xDFFF);
}

}  // namespace

std::optional<std::uint8_t> Cp437OfCodePoint(char32_t code_point) {
  const auto& table = ReverseTable();
  const auto at = std::lower_bound(
      table.begin(), table.end(), code_point,
      [](const Reverse& entry, char32_t wanted) { return entry.code_point < wanted; });
  if (at == table.end() || at->code_point != code_point) return std::nullopt;
  return at->byte;
}

void Utf8Encoder::Encode(std::string_view cp437, std::string& out) {
  const char* at = cp437.data();
  const char* const end = at + cp437.size();
  // Text outside every code, as most of what the door sends is, is
  // translated here as the tokenizer would have it translated, up to the
  // first byte that may begin a code; the tokenizer reads on from there.
  if (codes_.CurrentState() == ScreenCodeParser::State::kGround) {
    const GroundTranslated ground = TranslateGround(at, end, cp437.data(), out);
    out.append(ground.copied, ground.stop);
    at = ground.stop;
    if (at == end) return;
  }
  Utf8Translation translation(out);
  codes_.Feed(std::string_view(at, static_cast<std::size_t>(end - at)), translation);
}

std::string_view Utf8Encoder::Translate(std::string_view cp437, std::string& room) {
  room.clear();
  if (codes_.CurrentState() == ScreenCodeParser::State::kGround) {
    const char* const end = cp437.data() + cp437.size();
    const GroundTranslated ground = TranslateGround(cp437.data(), end, cp437.data(), room);
    // Nothing translated and no code: the text goes as it is, uncopied.
    if (ground.stop == end && ground.copied == cp437.data()) return cp437;
    room.append(ground.copied, ground.stop);
    if (ground.stop == end) return room;
    Utf8Translation translation(room);
    codes_.Feed(std::string_view(ground.stop, static_cast<std::size_t>(end - ground.stop)),
                translation);
    return room;
  }
  Encode(cp437, room);
  return room;
}

void Utf8KeyDecoder::Decode(std::string_view utf8, std::string& out) {
  for (char c : utf8) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (wanted_ > 0) {
      if (IsContinuation(byte)) {
        code_point_ = code_point_ << 6 | (byte & 0x3F);
        if (--wanted_ == 0 && IsCharacter(code_point_, lowest_)) {
          if (const auto cp437 = Cp437OfCodePoint(code_point_))
            out.push_back(static_cast<char>(*cp437));
        }
        continue;
      }
      wanted_ = 0;  // cut off: the sequence is dropped, this byte starts afresh
    }
    if (byte < 0x80) out.push_back(c);
    // A continuation byte without its lead, C0, C1 and F5-FF are dropped.
    else
      StartSequence(byte, code_point_, wanted_, lowest_);
  }
}

void Cp437KeyDecoder::Decode(std::string_view raw, std::string& out) {
  for (char c : raw) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (wanted_ > 0) {
      if (IsContinuation(byte)) {
        held_.push_back(c);
        code_point_ = code_point_ << 6 | (byte & 0x3F);
        if (--wanted_ == 0) {
          const auto cp437 =
              IsCharacter(code_point_, lowest_) ? Cp437OfCodePoint(code_point_) : std::nullopt;
          if (cp437) {
            out.push_back(static_cast<char>(*cp437));
          } else {
            out += held_;
          }
          held_.clear();
        }
        continue;
      }
      // Cut off: the bytes were code page 437 keys after all.
      Release(out);
    }
    if (StartSequence(byte, code_point_, wanted_, lowest_)) {
      held_.assign(1, c);
    } else {
      out.push_back(c);
    }
  }
}

void Cp437KeyDecoder::Release(std::string& out) {
  out += held_;
  held_.clear();
  wanted_ = 0;
}

}  // namespace echoreq
