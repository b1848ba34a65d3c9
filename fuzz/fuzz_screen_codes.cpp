// Arbitrary bytes through the screen codes' tokenizer alone. The printed runs
// and the passed codes, in order, must be the bytes fed; every action must
// keep the grammar's bounds (at most 10 parameters of at most 1989, each
// AVATAR code with its own number of parameter bytes, music notes bounded);
// and the same bytes fed in pieces, as texts arrive, must give the same
// actions as fed at once. The first byte turns AVATAR codes off when odd.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/charset.h"
#include "protocol/presenter.h"
#include "protocol/screen_codes.h"

namespace {

using echoreq::AvatarCode;
using echoreq::CsiParameters;

void Check(bool holds) {
  if (!holds) std::abort();
}

// The parameter bytes of each AVATAR code, from the AVATAR document.
std::size_t AvatarParameterBytes(const AvatarCode& code) {
  if (code.lead == 0x19) return 2;  // ^Y character count
  switch (code.command) {
    case 0x01:
      return 1;
    case 0x08:
      return 2;
    case 0x0A:
    case 0x0B:
      return 5;
    case 0x0C:
      return 3;
    case 0x0D:
      return 4;
    case 0x19:  // length, pattern, count
      return code.parameters.empty() ? 0 : 2 + static_cast<std::uint8_t>(code.parameters[0]);
    default:
      return 0;
  }
}

class Checker final : public echoreq::ScreenCodeEngine {
 public:
  Checker() : ScreenCodeEngine(/*passes_codes=*/true) {}

  void Print(std::string_view run) override {
    Check(!run.empty());
    for (char c : run) {
      const auto byte = static_cast<std::uint8_t>(c);
      Check(byte >= 0x20 ||
            std::string_view("\x00\x07\x08\x09\x0a\x0c\x0d\x16\x19\x1b", 10).find(c) ==
                std::string_view::npos);
    }
    printed_ += run;
    replay_ += run;
  }
  void Execute(std::uint8_t control) override {
    Action('X', std::string(1, static_cast<char>(control)));
  }
  void CsiDispatch(const CsiParameters& parameters, std::uint8_t final_byte) override {
    Check(parameters.Count() <= CsiParameters::kMaxCount);
    Check(std::string_view("HfABCDsuJKmn").find(static_cast<char>(final_byte)) !=
          std::string_view::npos);
    std::string text(1, static_cast<char>(final_byte));
    for (std::size_t i = 0; i < parameters.Count(); ++i) {
      Check(parameters[i].has_value() && *parameters[i] >= 0 &&
            *parameters[i] <= CsiParameters::kMaxValue);
      text += ";" + std::to_string(*parameters[i]);
    }
    Check(!parameters[parameters.Count()].has_value());
    Action('C', text);
  }
  void AvatarDispatch(const AvatarCode& code) override {
    Check(code.lead == 0x16 || code.lead == 0x19);
    Check(code.parameters.size() == AvatarParameterBytes(code));
    Action('A', std::string{static_cast<char>(code.lead), static_cast<char>(code.command)} +
                    std::string(code.parameters));
  }
  void MusicDispatch(std::string_view notes) override {
    Check(notes.size() <= echoreq::ScreenCodeParser::kMaxMusicNotes);
    Action('M', std::string(notes));
  }
  void PassCodes(std::string_view codes) override {
    Check(!codes.empty());
    replay_ += codes;
  }

  // The actions, runs printed one after another as one.
  const std::string& Log() {
    Action('E', "");
    return log_;
  }
  const std::string& Replay() const { return replay_; }

 private:
  void Action(char kind, const std::string& text) {
    if (!printed_.empty()) log_ += "P" + std::to_string(printed_.size()) + ":" + printed_;
    printed_.clear();
    log_ += kind + std::to_string(text.size()) + ":" + text;
  }
  std::string printed_, replay_, log_;
};

// The UTF-8 a caller gets, worked out from the tokenizer alone: each byte
// printed as its glyph's UTF-8, every other byte as it is.
class Translator final : public echoreq::ScreenCodeEngine {
 public:
  Translator() : ScreenCodeEngine(/*passes_codes=*/true) {}
  void Print(std::string_view run) override {
    for (char c : run) out += echoreq::Cp437ToUtf8(static_cast<std::uint8_t>(c));
  }
  void PassCodes(std::string_view codes) override { out += codes; }
  void Execute(std::uint8_t) override {}
  void CsiDispatch(const CsiParameters&, std::uint8_t) override {}
  void AvatarDispatch(const AvatarCode&) override {}
  void MusicDispatch(std::string_view) override {}
  std::string out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool avatar = (data[0] & 1) == 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  echoreq::ScreenCodeParser whole_parser;
  whole_parser.SetAvatar(avatar);
  Checker whole;
  whole_parser.Feed(bytes, whole);
  Check(whole.Replay() == bytes);

  // In pieces whose lengths the bytes themselves choose.
  echoreq::ScreenCodeParser piece_parser;
  piece_parser.SetAvatar(avatar);
  Checker pieces;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t piece = 1 + static_cast<std::uint8_t>(bytes[at]) % 16;
    piece_parser.Feed(bytes.substr(at, piece), pieces);
    at += piece;
  }
  Check(pieces.Replay() == bytes);
  Check(pieces.Log() == whole.Log());
  Check(piece_parser.CurrentState() == whole_parser.CurrentState());

  // The UTF-8 translation (its tokenizer reads AVATAR codes), whole and in
  // the same pieces, is the tokenizer's.
  if (avatar) {
    echoreq::ScreenCodeParser parser;
    Translator translator;
    parser.Feed(bytes, translator);
    echoreq::Utf8Encoder whole_encoder, piece_encoder;
    std::string whole_utf8, piece_utf8;
    whole_encoder.Encode(bytes, whole_utf8);
    for (at = 0; at < bytes.size();) {
      const std::size_t piece = 1 + static_cast<std::uint8_t>(bytes[at]) % 16;
      piece_encoder.Encode(bytes.substr(at, piece), piece_utf8);
      at += piece;
    }
    Check(whole_utf8 == translator.out);
    Check(piece_utf8 == translator.out);
  }
  return 0;
}
