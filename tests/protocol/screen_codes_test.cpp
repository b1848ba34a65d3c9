// The screen codes' tokenizer alone: bytes in, the actions it hands on out.
#include "protocol/screen_codes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace echoreq {
namespace {

using namespace std::string_literals;

// Two uppercase digits a byte with blanks between them, so "\x1b[" becomes "1B 5B".
std::string Hex(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    // Room for a blank, two digits and the closing NUL. The cast to unsigned char below keeps a
    // high byte at two digits; where char is signed, B3 would otherwise widen to FFFFFFB3 and be
    // cut short.
    char two[4];
    std::snprintf(two, sizeof two, "%s%02X", out.empty() ? "" : " ", static_cast<unsigned char>(c));
    out += two;
  }
  return out;
}

// Writes each action as a line of text; runs printed one after another are
// one print, however the calls cut them.
class Recorder final : public ScreenCodeEngine {
 public:
  // Replay needs the bytes of the codes as well as the printed text, so the recorder asks for
  // both.
  Recorder() : ScreenCodeEngine(/*passes_codes=*/true) {}

  // The run is only collected here; the next Add closes it as one print action. That makes the
  // action list independent of how the parser cuts its runs.
  void Print(std::string_view run) override {
    printed_ += run;
    replay_ += run;
  }
  // Leaves replay_ alone, as the other dispatch methods do: the bytes of a control must arrive
  // through PassCodes, or the replay would miss them.
  void Execute(std::uint8_t control) override { Add("control " + Hex(std::string(1, control))); }
  void CsiDispatch(const CsiParameters& parameters, std::uint8_t final_byte) override {
    std::string line = "csi "s + static_cast<char>(final_byte);
    // Count covers only the parameters that were kept, so "\x1b[1;;2m" is written as "csi m 1;2",
    // and "\x1b[A" has no number at all while "\x1b[0A" has a 0.
    for (std::size_t i = 0; i < parameters.Count(); ++i)
      line += (i == 0 ? " " : ";") + std::to_string(*parameters[i]);
    Add(line);
  }
  void AvatarDispatch(const AvatarCode& code) override {
    // A ^Y code has no command byte, so its line names the lead alone and goes straight to the
    // parameters.
    std::string line =
        code.lead == '\x16' ? "avatar ^V " + Hex(std::string(1, code.command)) : "avatar ^Y";
    if (!code.parameters.empty()) line += " [" + Hex(code.parameters) + "]";
    Add(line);
  }
  void MusicDispatch(std::string_view notes) override {
    Add("music \"" + std::string(notes) + "\"");
  }
  // Does not call Add, so a code that leads to no action leaves the printed run open. In
  // "\x1b[?7h\x1b[2h" the second "\x1b[2" passes through here between "?7h" and "h", and the
  // action is still one print of "?7hh".
  void PassCodes(std::string_view codes) override { replay_ += codes; }

  // The empty line closes a run still being collected and adds no action itself. Call this after
  // the last byte: in the middle of a text it would split one print into two.
  std::string Actions() {
    Add("");
    std::string out;
    for (const std::string& action : actions_) out += (out.empty() ? "" : " | ") + action;
    return out;
  }
  // Printed runs and passed codes in order: the bytes fed.
  const std::string& Replay() const { return replay_; }

 private:
  // Pending text goes in first, so it stands before the action that followed it.
  void Add(const std::string& line) {
    if (!printed_.empty()) actions_.push_back("print \"" + printed_ + "\"");
    printed_.clear();
    if (!line.empty()) actions_.push_back(line);
  }
  std::vector<std::string> actions_;
  std::string printed_;
  std::string replay_;
};

struct Fed {
  std::string actions, replay;
};

// Uses a fresh parser and recorder, so calls share no state. The cuts are offsets into bytes and
// must ascend without passing its end, as cut - from is unsigned and would wrap. For "\x1b[m" the
// cuts {1, 2} make three feeds of a byte each; no cuts feed it whole.
Fed FeedInPieces(std::string_view bytes, const std::vector<std::size_t>& cuts, bool avatar) {
  ScreenCodeParser parser;
  parser.SetAvatar(avatar);
  Recorder recorder;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    parser.Feed(bytes.substr(from, cut - from), recorder);
    from = cut;
  }
  parser.Feed(bytes.substr(from), recorder);
  return {recorder.Actions(), recorder.Replay()};
}

struct Case {
  const char* what;
  std::string bytes;
  std::string actions;
  // On by default, so only the row that tests AVATAR switched off has to say so.
  bool avatar = true;
};

// The count byte FF announces 255 pattern bytes and 02 is the repeat count, so the code carries
// 257 parameter bytes after ^V ^Y.
const std::string kPattern255 = "\x16\x19\xff"s + std::string(255, 'p') + "\x02";
// Of the 300 notes 255 are kept. The other 45 are still read as music and must not turn up as
// printed text.
const std::string kLongMusic = "\x1b[MF"s + std::string(300, 'c') + "\x0e";

// Rows with a NUL byte need the s suffix, or the string would end there. Literals are split where
// a letter or digit after a hex escape would be read as part of it. The number rows follow one
// rule: 198 still takes a digit and becomes 1989, while a number of 199 or more ends the code at
// its next digit, which prints. So "1990A" leaves "0A", and of 40 nines three are read and 37
// print.
const Case kCases[] = {
    // Ground
    {"text is one print", "Hello, world", "print \"Hello, world\""},
    {"controls", "a\r\nb\x07\x00\b\t\f"s,
     "print \"a\" | control 0D | control 0A | print \"b\" | control 07 | control 00 | control 08 | "
     "control 09 | control 0C"},
    {"control-range glyphs and high bytes print", "\x01\x0e\x1f\x7f\xb3\xff",
     "print \"\x01\x0e\x1f\x7f\xb3\xff\""},
    {"a long run with glyphs below 20h and high bytes in it",
     "0123456789\x0e"
     "abcdefghijklmnop\xb3\xc4\xda\xbf\xc0\xd9\x7f\x01"
     "end of the line\r\n",
     "print \"0123456789\x0e"
     "abcdefghijklmnop\xb3\xc4\xda\xbf\xc0\xd9\x7f\x01"
     "end of the line\" | control 0D | control 0A"},
    // Escape
    {"ESC without [ means nothing", "\x1bx", "print \"x\""},
    {"ESC ESC [ starts afresh", "\x1b\x1b[m", "csi m"},
    // CSI
    {"position", "\x1b[5;10H", "csi H 5;10"},
    {"every final the door knows", "\x1b[f\x1b[B\x1b[C\x1b[D\x1b[s\x1b[u\x1b[J\x1b[K\x1b[n",
     "csi f | csi B | csi C | csi D | csi s | csi u | csi J | csi K | csi n"},
    {"missing is not zero", "\x1b[A\x1b[0A", "csi A | csi A 0"},
    {"an empty parameter takes no place", "\x1b[;5H\x1b[1;;2m\x1b[;m",
     "csi H 5 | csi m 1;2 | csi m"},
    {"ten parameters kept, the rest read", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12mx",
     "csi m 1;2;3;4;5;6;7;8;9;10 | print \"x\""},
    {"the largest number", "\x1b[1989A", "csi A 1989"},
    {"leading zeros do not count", "\x1b[0000000001989A", "csi A 1989"},
    {"a digit after 199 ends the code", "\x1b[5;2000A", "print \"0A\""},
    {"the first number too large", "\x1b[1990A", "print \"0A\""},
    {"a huge number", "\x1b["s + std::string(40, '9') + "m",
     "print \"" + std::string(37, '9') + "m\""},
    {"an unknown final prints", "\x1b[?7h\x1b[2h", "print \"?7hh\""},
    {"a control ends a sequence", "\x1b[5\rx", "control 0D | print \"x\""},
    {"an ESC ends a sequence and starts one", "\x1b[5\x1b[1m", "csi m 1"},
    // Music
    {"music to ^N", "\x1b[MFT120 O3 C\x0eZ", "music \"T120 O3 C\" | print \"Z\""},
    {"music ignores its parameters", "\x1b[2;3MFab\x0e", "music \"ab\""},
    {"ESC [ M without F", "\x1b[MX", "print \"X\""},
    {"ESC ends music and starts a code", "\x1b[MFab\x1b[1m", "music \"ab\" | csi m 1"},
    {"music notes bounded", kLongMusic, "music \"" + std::string(255, 'c') + "\""},
    // AVATAR, with the parameter counts of the AVATAR document
    {"attribute", "\x16\x01\x1f", "avatar ^V 01 [1F]"},
    {"commands without parameters", "\x16\x02\x16\x03\x16\x04\x16\x05\x16\x06\x16\x07\x16\x0e",
     "avatar ^V 02 | avatar ^V 03 | avatar ^V 04 | avatar ^V 05 | avatar ^V 06 | avatar ^V 07 | "
     "avatar ^V 0E"},
    {"go to", "\x16\x08\x05\x0a", "avatar ^V 08 [05 0A]"},
    {"scroll areas", "\x16\x0a\x01\x02\x03\x04\x05\x16\x0b\x00\x01\x01\x17\x50"s,
     "avatar ^V 0A [01 02 03 04 05] | avatar ^V 0B [00 01 01 17 50]"},
    {"clear and fill areas", "\x16\x0c\x30\x01\x02\x16\x0d\x4e*\x03\x04",
     "avatar ^V 0C [30 01 02] | avatar ^V 0D [4E 2A 03 04]"},
    {"parameters take any byte", "\x16\x01\x1b\x16\x08\x16\x19"s,
     "avatar ^V 01 [1B] | avatar ^V 08 [16 19]"},
    {"insert mode, then another command", "\x16\x09\x06x",
     "avatar ^V 09 | avatar ^V 06 | print \"x\""},
    {"insert mode, then text", "\x16\x09\x09xy", "avatar ^V 09 | avatar ^V 09 | print \"xy\""},
    {"an unknown command prints", "\x16Z\x16\x00"s, "print \"Z\" | control 00"},
    {"repeat character", "\x19Q\x05", "avatar ^Y [51 05]"},
    {"repeat pattern",
     "\x16\x19\x02"
     "ab\x03",
     "avatar ^V 19 [02 61 62 03]"},
    {"an empty pattern keeps its count", "\x16\x19\x00\x05z"s,
     "avatar ^V 19 [00 05] | print \"z\""},
    {"the longest pattern", kPattern255, "avatar ^V 19 [FF " + Hex(std::string(255, 'p')) + " 02]"},
    {"AVATAR off: ^V and ^Y are controls", "\x16\x01\x19Q\x05",
     "control 16 | print \"\x01\" | control 19 | print \"Q\x05\"", false},
};

// The replay check catches bytes that are lost, doubled or out of order even where the code yields
// no action.
TEST(ScreenCodeParser, BytesInActionsOut) {
  for (const Case& c : kCases) {
    const Fed whole = FeedInPieces(c.bytes, {}, c.avatar);
    EXPECT_EQ(whole.actions, c.actions) << c.what;
    EXPECT_EQ(whole.replay, c.bytes) << c.what << ": printed and passed bytes are the bytes fed";
  }
}

// A code cut anywhere by the calls reads as in one piece.
TEST(ScreenCodeParser, SplitAcrossCallsReadsTheSame) {
  for (const Case& c : kCases) {
    // Cuts run from 1 to size - 1, so neither piece is empty.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut)
      ASSERT_EQ(FeedInPieces(c.bytes, {cut}, c.avatar).actions, c.actions)
          << c.what << ", cut " << cut;
    std::vector<std::size_t> every;
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) every.push_back(cut);
    const Fed bytes = FeedInPieces(c.bytes, every, c.avatar);
    EXPECT_EQ(bytes.actions, c.actions) << c.what << ", byte by byte";
    EXPECT_EQ(bytes.replay, c.bytes) << c.what << ", byte by byte";
  }
}

// Long streams of text and codes, as the door sends them: read whole, the
// plain text is taken sixteen bytes at a time; byte by byte, one at a time.
TEST(ScreenCodeParser, LongStreamsReadTheSameWholeAndByteByByte) {
  // The fixed seed gives the same streams on every run, so a failure can be repeated.
  std::mt19937 random(22);
  const std::vector<std::string> pieces = {"The echo list of the net ",
                                           "\x81\xe1\xb3\xdb",
                                           "\x0e\x01\x1f\x7f",
                                           "\r\n",
                                           "\t",
                                           "\a",
                                           "\x1b[1;33m",
                                           "\x1b[2J",
                                           "\x1b[12;40H",
                                           "\x1b[M",
                                           "\x1b",
                                           "\x16\x01\x1f",
                                           "\x16\x08\x05\x10",
                                           "\x19-\x20",
                                           "\x16\x19\x02"
                                           "ab\x03",
                                           "\x00"s};
  // Pieces join at random, so a lone ESC or an unfinished code may meet whatever comes next. No
  // expected list can be written down for that; the two ways of feeding are held against each
  // other instead, and the replay against the stream itself.
  for (int round = 0; round < 200; ++round) {
    std::string stream;
    while (stream.size() < 600) stream += pieces[random() % pieces.size()];
    std::vector<std::size_t> every;
    for (std::size_t cut = 1; cut < stream.size(); ++cut) every.push_back(cut);
    // With AVATAR off the same ^V and ^Y pieces become controls followed by text, which takes
    // other paths through the parser.
    for (const bool avatar : {true, false}) {
      const Fed whole = FeedInPieces(stream, {}, avatar);
      const Fed bytes = FeedInPieces(stream, every, avatar);
      ASSERT_EQ(whole.actions, bytes.actions) << Hex(stream);
      ASSERT_EQ(whole.replay, stream);
    }
  }
}

// The steps share one parser, and each begins in the state the one before left, so their order
// matters. ^N ends the music and ^V then waits for a command; 09 is reported but leaves the parser
// waiting for another command; 08 wants two parameters, so it stays in kAvatarParam after the
// first 05 and returns to kGround after the second.
TEST(ScreenCodeParser, StateSurvivesTheCallAndResetForgetsIt) {
  ScreenCodeParser parser;
  Recorder recorder;
  const struct {
    std::string bytes;
    ScreenCodeParser::State state;
  } steps[] = {
      {"\x1b", ScreenCodeParser::State::kEscape},
      {"[", ScreenCodeParser::State::kCsiEntry},
      {"1;", ScreenCodeParser::State::kCsiParam},
      {"M", ScreenCodeParser::State::kMusicEntry},
      {"Fab", ScreenCodeParser::State::kMusicString},
      {"\x0e\x16", ScreenCodeParser::State::kAvatarCommand},
      {"\x09", ScreenCodeParser::State::kAvatarCommand},
      {"\x08\x05", ScreenCodeParser::State::kAvatarParam},
      {"\x05", ScreenCodeParser::State::kGround},
  };
  for (const auto& step : steps) {
    parser.Feed(step.bytes, recorder);
    EXPECT_EQ(parser.CurrentState(), step.state) << Hex(step.bytes);
  }
  // Without Reset the m would finish the sequence as "csi m 1". After it the m is plain text, and
  // the begun code leaves no action behind.
  parser.Feed("\x1b[1", recorder);
  parser.Reset();
  parser.Feed("m", recorder);
  EXPECT_EQ(recorder.Actions(), "music \"ab\" | avatar ^V 09 | avatar ^V 08 [05 05] | print \"m\"");
}

}  // namespace
}  // namespace echoreq
