#include "terminal/interpreter.h"

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>

#include "protocol/byte_vectors.h"
#include "protocol/screen_codes.h"
#include "protocol/terminal_codes.h"
#include "terminal/screen_writer.h"

namespace echoreq {
namespace {

using control::kBackspace;
using control::kBell;
using control::kFormFeed;
using control::kLineFeed;
using control::kNul;
using control::kReturn;
using control::kTab;

// How deep repeat patterns may start one another while being played (a group
// begun at the end of one pass and finished by the next).
constexpr int kMaxPlaybackDepth = 4;

// The pattern with every complete ^V ^Y group (^V, ^Y, length L, L bytes,
// count k) replaced by its L bytes repeated k times, the replacement read
// again from its first byte so that nested groups expand too. Only the first
// `limit` bytes can ever be played, so nothing beyond them is built, and the
// work is bounded by a few times `limit` whatever the nesting.
std::string ExpandGroups(std::string_view pattern, std::size_t limit) {
  std::deque<std::uint8_t> rest(pattern.begin(), pattern.end());
  std::string out;
  std::size_t steps = 0;
  while (!rest.empty() && out.size() < limit && steps < 4 * limit) {
    ++steps;
    if (rest.size() >= 4 && rest[0] == avatar::kLead && rest[1] == avatar::kRepeatPattern) {
      const std::size_t length = rest[2];
      if (rest.size() >= 4 + length) {
        const std::size_t times = rest[3 + length];
        const std::string body(rest.begin() + 3, rest.begin() + 3 + static_cast<long>(length));
        rest.erase(rest.begin(), rest.begin() + 4 + static_cast<long>(length));
        const std::size_t room = limit - out.size();
        const std::size_t total = std::min(length * times, room);
        for (std::size_t i = total; i-- > 0;)
          rest.push_front(static_cast<std::uint8_t>(body[i % length]));
        while (rest.size() > room) rest.pop_back();
        steps += total;
        continue;
      }
    }
    out.push_back(static_cast<char>(rest.front()));
    rest.pop_front();
  }
  return out;
}

// Every ^V command but ^I and ^Y ends insert mode.
bool EndsInsertMode(std::uint8_t command) {
  return command >= avatar::kSetAttribute && command <= avatar::kDeleteCharacter &&
         command != avatar::kInsertModeOn;
}

// The attribute after one value of an ESC [ ... m sequence; other values,
// and the colours on a monochrome display, are ignored.
std::uint8_t Rendition(std::uint8_t attribute, int value, bool monochrome) {
  if (value >= 30 && value <= 37 && !monochrome)
    return static_cast<std::uint8_t>((attribute & 248) | PcColourOf(value - 30));
  if (value >= 40 && value <= 47 && !monochrome)
    return static_cast<std::uint8_t>((attribute & 143) | PcColourOf(value - 40) << 4);
  switch (value) {
    case 0:
      return 7;
    case 1:
      return attribute | 8;
    case 5:
      return attribute | 128;
    case 7:  // reverse: the colours swap, bright and blink stay
      return static_cast<std::uint8_t>((attribute & 136) | (attribute & 7) << 4 |
                                       (attribute & 112) >> 4);
    default:
      return attribute;
  }
}

}  // namespace

// The engine that gives the screen codes their meaning on the local screen.
struct LocalInterpreter::State final : ScreenCodeEngine {
  explicit State(VideoCells& cells) : screen(cells) {}

  ScreenWriter screen;
  ScreenCodeParser codes;
  int text_rows = 23;
  bool monochrome = false;

  // While a repeat pattern plays: how much more it may render, and how many
  // patterns are playing inside one another.
  std::size_t work_left = 0;
  int depth = 0;

  void Reset() {
    screen.attribute = 7;
    screen.insert_mode = false;
    codes.Reset();
    screen.ResetWindow();
  }

  // Not inlined: a copy of the scans in RenderByte's one byte would only
  // grow the code (and GCC then warns of reads it cannot rule out).
  [[gnu::noinline]] void Feed(std::string_view bytes) {
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    // Text outside every code, as most of what the door shows is: its
    // printed runs and its line breaks go to the screen here, as the
    // tokenizer would hand them on; from any other control or code on, the
    // tokenizer reads.
    while (at < end && codes.CurrentState() == ScreenCodeParser::State::kGround) {
      const auto byte = static_cast<std::uint8_t>(*at);
      if (byte == kReturn || byte == kLineFeed) {
        Execute(byte);
        ++at;
        continue;
      }
      if (byte < 0x20) break;
      // Signed: the bytes from 80h up are below 0.
      const char* const control = FindFirst16(
          at + 1, end, [](Bytes16 some) { return (some >= 0) & (some < 0x20); }, bytes.data());
      Print(std::string_view(at, static_cast<std::size_t>(control - at)));
      at = control;
    }
    if (at == end) return;
    codes.Feed(std::string_view(at, static_cast<std::size_t>(end - at)), *this);
  }

  void Print(std::string_view run) override {
    const auto* at = reinterpret_cast<const std::uint8_t*>(run.data());
    std::size_t left = run.size();
    if (screen.insert_mode) {
      for (; left > 0; --left) screen.ShowCharacter(*at++);
      return;
    }
    // Outside insert mode the cells take a row's part at a time.
    while (left > 0) {
      const std::size_t taken = screen.ShowRun(at, left);
      at += taken;
      left -= taken;
    }
  }

  void Execute(std::uint8_t control) override {
    switch (control) {
      case kFormFeed:
        screen.attribute = 3;
        screen.ClearWindow();
        return;
      case kReturn:
        screen.CarriageReturn();
        return;
      case kLineFeed:
        screen.LineFeed();
        return;
      case kBackspace:
        screen.Backspace();
        return;
      case kTab:
        screen.Tab();
        return;
      case kNul:
      case kBell:
        // The PC's screen shows these as characters.
        screen.ShowCharacter(control);
        return;
      default:
        // ^V and ^Y with AVATAR codes off: dropped.
        return;
    }
  }

  void CsiDispatch(const CsiParameters& p, std::uint8_t final_byte) override {
    switch (final_byte) {
      case 'H':
      case 'f':
        screen.MoveTo(std::max(p.ValueOr(0, 1), 1) + screen.Top() - 1,
                      std::max(p.ValueOr(1, 1), 1) + screen.Left() - 1);
        return;
      case 'A':
        screen.MoveBy(-p.ValueOr(0, 1), 0);
        return;
      case 'B':
        screen.MoveBy(p.ValueOr(0, 1), 0);
        return;
      case 'C':
        screen.MoveBy(0, p.ValueOr(0, 1));
        return;
      case 'D':
        screen.MoveBy(0, -p.ValueOr(0, 1));
        return;
      case 's':
        screen.SaveCursor();
        return;
      case 'u':
        screen.RestoreCursor();
        return;
      case 'J':
        screen.ClearWindow();
        return;
      case 'K':
        screen.EraseToEndOfRow();
        return;
      case 'm': {
        // No parameter is the one value 0.
        std::uint8_t attribute = Rendition(screen.attribute, p.ValueOr(0, 0), monochrome);
        for (std::size_t i = 1; i < p.Count(); ++i)
          attribute = Rendition(attribute, *p[i], monochrome);
        screen.attribute = attribute;
        return;
      }
      default:  // 'n', the status report, asks nothing of the screen
        return;
    }
  }

  void MusicDispatch(std::string_view) override {}  // nothing is played

  void AvatarDispatch(const AvatarCode& code) override {
    const auto b = [&code](std::size_t i) { return static_cast<std::uint8_t>(code.parameters[i]); };
    if (code.lead == avatar::kRepeatCharacter) {
      RepeatCharacter(b(0), b(1));
      return;
    }
    if (EndsInsertMode(code.command)) screen.insert_mode = false;
    const int row = screen.Row(), column = screen.Column();
    switch (code.command) {
      case avatar::kSetAttribute:
        screen.attribute = b(0);
        return;
      case avatar::kBlinkOn:
        screen.attribute |= 128;
        return;
      case avatar::kCursorUp:
        screen.MoveBy(-1, 0);
        return;
      case avatar::kCursorDown:
        screen.MoveBy(1, 0);
        return;
      case avatar::kCursorLeft:
        screen.MoveBy(0, -1);
        return;
      case avatar::kCursorRight:
        screen.MoveBy(0, 1);
        return;
      case avatar::kClearToEndOfRow:
        screen.EraseToEndOfRow();
        return;
      case avatar::kGoTo:
        screen.MoveTo(b(0), b(1));
        return;
      case avatar::kInsertModeOn:
        // The next byte is read as another command; text that follows is
        // not a command and so is shown, in insert mode.
        screen.insert_mode = true;
        return;
      case avatar::kScrollUp:
      case avatar::kScrollDown:
        screen.ScrollArea(code.command == avatar::kScrollUp, b(0) != 0 ? b(0) : text_rows,
                          screen.attribute, b(1), b(2), b(3), b(4));
        return;
      case avatar::kClearArea:
        screen.ScrollArea(true, text_rows, b(0), row, column, row + b(1), column + b(2));
        return;
      case avatar::kFillArea:
        screen.FillArea(b(1), b(0), row + b(2), column + b(3));
        return;
      case avatar::kDeleteCharacter:
        screen.DeleteCharacter();
        return;
      case avatar::kRepeatPattern:
        // The length, the pattern, the count (an empty pattern still has it).
        PlayPattern(code.parameters.substr(1, b(0)), b(code.parameters.size() - 1));
        return;
    }
  }

  void RepeatCharacter(std::uint8_t character, std::size_t times) {
    if (depth > 0) {
      times = std::min(times, work_left);
      work_left -= times;
    }
    for (std::size_t i = 0; i < times; ++i) screen.WriteCharacter(character);
  }

  // Each byte of the pattern goes through the screen codes again, pass
  // after pass, so codes inside it work; a code may even be begun by one
  // pass and finished by the next.
  void PlayPattern(std::string_view pattern, int times) {
    if (depth == 0) work_left = kPatternWorkLimit;
    const std::string expanded = ExpandGroups(pattern, work_left);
    if (depth >= kMaxPlaybackDepth) return;
    ++depth;
    for (int pass = 0; pass < times && work_left > 0; ++pass) {
      for (const char& c : expanded) {
        if (work_left == 0) break;
        --work_left;
        Feed({&c, 1});
      }
    }
    --depth;
    // What the bound cut off may have left a code half read; it is dropped
    // with the rest, so the text after the pattern is read as text. A ^V
    // code cut after its command byte still ends insert mode, as the whole
    // code would have.
    if (depth == 0 && work_left == 0) {
      if (EndsInsertMode(codes.AvatarCommandInProgress())) screen.insert_mode = false;
      codes.Reset();
    }
  }
};

LocalInterpreter::LocalInterpreter(VideoCells& cells) : state_(std::make_unique<State>(cells)) {
  state_->Reset();
}
LocalInterpreter::~LocalInterpreter() = default;

void LocalInterpreter::Configure(bool local_avatar, int text_rows, bool monochrome) {
  state_->codes.SetAvatar(local_avatar);
  state_->text_rows = text_rows;
  state_->monochrome = monochrome;
}

void LocalInterpreter::ResetLocalScreen() {
  state_->Reset();
}

void LocalInterpreter::RenderByte(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  state_->Feed({&c, 1});
}

void LocalInterpreter::Render(std::string_view text) {
  state_->Feed(text);
}

std::uint8_t LocalInterpreter::TextAttribute() const {
  return state_->screen.attribute;
}
int LocalInterpreter::CursorRow() const {
  return state_->screen.Row();
}
int LocalInterpreter::CursorColumn() const {
  return state_->screen.Column();
}

}  // namespace echoreq
