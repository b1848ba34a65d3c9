#include "protocol/charset.h"

#include <algorithm>
#include <array>
#include <utility>

#include "protocol/presenter.h"

namespace echoreq {
namespace {

// The engine of the screen codes that gives the caller's terminal UTF-8 for
// every printed character and every code as it is.
class Utf8Translation final : public ScreenCodeEngine {
 public:
  explicit Utf8Translation(std::string& out) : ScreenCodeEngine(/*passes_codes=*/true), out_(out) {}

  void Print(std::string_view run) override {
    std::size_t plain = 0;  // the start of the ASCII not yet appended
    for (std::size_t i = 0; i < run.size(); ++i) {
      const auto byte = static_cast<std::uint8_t>(run[i]);
      if (byte >= 0x20 && byte < 0x7F) continue;
      out_.append(run, plain, i - plain);
      out_ += Cp437ToUtf8(byte);
      plain = i + 1;
    }
    out_.append(run, plain);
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
  Utf8Translation translation(out);
  codes_.Feed(cp437, translation);
}

void Utf8KeyDecoder::Decode(std::string_view utf8, std::string& out) {
  const auto emit = [&out](char32_t code_point) {
    if (const auto byte = Cp437OfCodePoint(code_point)) out.push_back(static_cast<char>(*byte));
  };
  for (char c : utf8) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (wanted_ > 0) {
      if ((byte & 0xC0) == 0x80) {
        code_point_ = code_point_ << 6 | (byte & 0x3F);
        if (--wanted_ == 0) {
          const bool valid = code_point_ >= lowest_ && code_point_ <= 0x10FFFF &&
                             !(code_point_ >= 0xD800 && code_point_ <= 0xDFFF);
          if (valid) emit(code_point_);
        }
        continue;
      }
      wanted_ = 0;  // cut off: the sequence is dropped, this byte starts afresh
    }
    if (byte < 0x80) {
      out.push_back(c);
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      code_point_ = byte & 0x1F;
      wanted_ = 1;
      lowest_ = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      code_point_ = byte & 0x0F;
      wanted_ = 2;
      lowest_ = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      code_point_ = byte & 0x07;
      wanted_ = 3;
      lowest_ = 0x10000;
    }
    // A continuation byte without its lead, C0, C1 and F5-FF are dropped.
  }
}

}  // namespace echoreq
