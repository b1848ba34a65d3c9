#include "terminal/interpreter.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string>

#include "protocol/terminal_codes.h"
#include "terminal/screen_writer.h"

namespace echoreq {
namespace {

using control::kBackspace;
using control::kEscape;
using control::kFormFeed;
using control::kLineFeed;
using control::kMusicEnd;
using control::kReturn;
using control::kTab;

// The bytes below 32 that the text rules act on; every other byte is shown.
constexpr std::uint32_t kTextControls = 1u << kBackspace | 1u << kTab | 1u << kLineFeed |
                                        1u << kFormFeed | 1u << kReturn | 1u << avatar::kLead |
                                        1u << avatar::kRepeatCharacter | 1u << kEscape;

// Where the byte stream stands: in text, just after an ESC, or inside a
// code (an ANSI sequence, a music string or an AVATAR code).
enum class Escape : std::uint8_t { kText, kAfterEscape, kInCode };

// ANSI music (ESC "[M", then "F" and the notes up to ^N) inside a code.
enum class Music : std::uint8_t { kNone, kAfterM, kInMusic };

// An AVATAR code being read: its command byte, or its parameter bytes.
enum class Avatar : std::uint8_t { kNone, kCommand, kParameters };

// How deep repeat patterns may start one another while being played (a group
// begun at the end of one pass and finished by the next).
constexpr int kMaxPlaybackDepth = 4;

enum class Pending : std::uint8_t {
  kNone,
  kRepeatCharacter,
  kSetAttribute,
  kGoTo,
  kScrollUp,
  kScrollDown,
  kClearArea,
  kFillArea,
  kPatternLength,
  kPattern,
  kRepeatCount,
};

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

}  // namespace

struct LocalInterpreter::State {
  explicit State(VideoCells& cells) : screen(cells) {}

  ScreenWriter screen;
  bool local_avatar = true;
  int text_rows = 23;
  bool monochrome = false;

  Escape escape = Escape::kText;
  Music music = Music::kNone;
  Avatar avatar = Avatar::kNone;
  int wanted = 0;  // the parameter bytes an AVATAR code takes
  Pending pending = Pending::kNone;

  std::array<int, 11> slots{};
  int count = 0;
  int accumulator = 0;
  bool digit = false;

  std::array<std::uint8_t, 256> buffer{};
  int buffered = 0;
  std::string pattern;

  // While a repeat pattern plays: how much more it may render, and how many
  // patterns are playing inside one another.
  std::size_t work_left = 0;
  int depth = 0;

  void Reset() {
    screen.attribute = 7;
    screen.insert_mode = false;
    escape = Escape::kText;
    music = Music::kNone;
    avatar = Avatar::kNone;
    pending = Pending::kNone;
    buffered = 0;
    pattern.clear();
    screen.ResetWindow();
  }

  // Render, Escaped and Ansi are inlined into the byte loops on purpose: a
  // call for every byte of every colour code costs a tenth of the speed on
  // streams full of them.
  [[gnu::always_inline]] void Render(std::uint8_t b) {
    if (escape == Escape::kText)
      Text(b);
    else
      Escaped(b);
  }

  static bool Shown(std::uint8_t b) { return b > kEscape || !(kTextControls >> b & 1u); }

  void Text(std::uint8_t b) {
    if (Shown(b)) {
      screen.ShowCharacter(b);
      return;
    }
    switch (b) {
      case avatar::kLead:
        if (local_avatar) WantCommand();
        return;
      case avatar::kRepeatCharacter:
        if (local_avatar) Want(2, Pending::kRepeatCharacter);
        return;
      case kFormFeed:
        screen.attribute = 3;
        screen.ClearWindow();
        return;
      case kEscape:
        escape = Escape::kAfterEscape;
        avatar = Avatar::kNone;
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
    }
  }

  // An AVATAR code whose command byte comes next.
  void WantCommand() {
    escape = Escape::kInCode;
    avatar = Avatar::kCommand;
    pending = Pending::kNone;
    buffered = 0;
  }

  // An AVATAR code that wants `n` (at least 1) parameter bytes for `what`.
  void Want(int n, Pending what) {
    escape = Escape::kInCode;
    avatar = Avatar::kParameters;
    wanted = n;
    pending = what;
    buffered = 0;
  }

  void End() {
    escape = Escape::kText;
    avatar = Avatar::kNone;
  }

  [[gnu::always_inline]] void Escaped(std::uint8_t b) {
    if (escape == Escape::kAfterEscape) {
      if (b == '[') {
        escape = Escape::kInCode;
        slots.fill(1);
        count = 0;
        accumulator = 0;
        digit = false;
        return;
      }
      escape = Escape::kText;
      Text(b);
    } else if (music != Music::kNone) {
      MusicByte(b);
    } else if (avatar != Avatar::kNone) {
      AvatarByte(b);
    } else {
      Ansi(b);
    }
  }

  void StoreParameter() {
    if (count < 10 && digit) slots[static_cast<std::size_t>(count++)] = accumulator;
    accumulator = 0;
    digit = false;
  }

  [[gnu::always_inline]] void Ansi(std::uint8_t b) {
    if (b >= '0' && b <= '9') {
      if (accumulator >= 199) {
        escape = Escape::kText;
        Text(b);
        return;
      }
      accumulator = accumulator * 10 + (b - '0');
      digit = true;
      return;
    }
    switch (b) {
      case ';':
        StoreParameter();
        return;
      case 'M':
        music = Music::kAfterM;
        return;
      case 'H':
      case 'f':
        StoreParameter();
        screen.MoveTo(std::max(slots[0], 1) + screen.Top() - 1,
                      std::max(slots[1], 1) + screen.Left() - 1);
        break;
      case 'A':
        StoreParameter();
        screen.MoveBy(-slots[0], 0);
        break;
      case 'B':
        StoreParameter();
        screen.MoveBy(slots[0], 0);
        break;
      case 'C':
        StoreParameter();
        screen.MoveBy(0, slots[0]);
        break;
      case 'D':
        StoreParameter();
        screen.MoveBy(0, -slots[0]);
        break;
      case 's':
        screen.SaveCursor();
        break;
      case 'u':
        screen.RestoreCursor();
        break;
      case 'J':
        screen.ClearWindow();
        break;
      case 'K':
        screen.EraseToEndOfRow();
        break;
      case 'm':
        StoreParameter();
        SelectGraphicRendition();
        break;
      case 'n':
        break;
      default:
        escape = Escape::kText;
        Text(b);
        return;
    }
    escape = Escape::kText;
  }

  void SelectGraphicRendition() {
    if (count == 0) slots[0] = 0;
    const int n = std::max(count, 1);
    std::uint8_t& attr = screen.attribute;
    for (int i = 0; i < n; ++i) {
      const int p = slots[static_cast<std::size_t>(i)];
      if (p == 0) {
        attr = 7;
      } else if (p == 1) {
        attr |= 8;
      } else if (p == 5) {
        attr |= 128;
      } else if (p == 7) {
        attr = static_cast<std::uint8_t>((attr & 136) | (attr & 7) << 4 | (attr & 112) >> 4);
      } else if (p >= 30 && p <= 37 && !monochrome) {
        attr = static_cast<std::uint8_t>((attr & 248) | PcColourOf(p - 30));
      } else if (p >= 40 && p <= 47 && !monochrome) {
        attr = static_cast<std::uint8_t>((attr & 143) | PcColourOf(p - 40) << 4);
      }
    }
  }

  void EndMusic() {
    music = Music::kNone;
    escape = Escape::kText;
  }

  void MusicByte(std::uint8_t b) {
    if (music == Music::kAfterM) {
      if (b == 'F') {
        music = Music::kInMusic;
        return;
      }
      EndMusic();
      Text(b);
      return;
    }
    if (b == kMusicEnd) {
      EndMusic();
    } else if (b == kEscape) {
      EndMusic();
      Text(b);
    }
  }

  void AvatarByte(std::uint8_t b) {
    if (avatar == Avatar::kCommand) {
      Command(b);
      return;
    }
    buffer[static_cast<std::size_t>(buffered++)] = b;
    if (buffered < wanted) return;
    avatar = Avatar::kNone;
    RunPending();
  }

  void Command(std::uint8_t b) {
    // Every command but ^I and ^Y (and an unknown byte) ends insert mode.
    if (b >= avatar::kSetAttribute && b <= avatar::kDeleteCharacter && b != avatar::kInsertModeOn)
      screen.insert_mode = false;
    switch (b) {
      case avatar::kSetAttribute:
        Want(1, Pending::kSetAttribute);
        return;
      case avatar::kBlinkOn:
        screen.attribute |= 128;
        break;
      case avatar::kCursorUp:
        screen.MoveBy(-1, 0);
        break;
      case avatar::kCursorDown:
        screen.MoveBy(1, 0);
        break;
      case avatar::kCursorLeft:
        screen.MoveBy(0, -1);
        break;
      case avatar::kCursorRight:
        screen.MoveBy(0, 1);
        break;
      case avatar::kClearToEndOfRow:
        screen.EraseToEndOfRow();
        break;
      case avatar::kGoTo:
        Want(2, Pending::kGoTo);
        return;
      case avatar::kInsertModeOn:
        // Insert mode on. Nothing ends the code here, so the next byte is
        // read as another command; text that follows is not a command and
        // so is shown, in insert mode.
        screen.insert_mode = true;
        return;
      case avatar::kScrollUp:
        Want(5, Pending::kScrollUp);
        return;
      case avatar::kScrollDown:
        Want(5, Pending::kScrollDown);
        return;
      case avatar::kClearArea:
        Want(3, Pending::kClearArea);
        return;
      case avatar::kFillArea:
        Want(4, Pending::kFillArea);
        return;
      case avatar::kDeleteCharacter:
        screen.DeleteCharacter();
        break;
      case avatar::kRepeatPattern:
        Want(1, Pending::kPatternLength);
        return;
      default:
        End();
        Text(b);
        return;
    }
    End();
  }

  void RunPending() {
    const std::uint8_t b1 = buffer[0], b2 = buffer[1], b3 = buffer[2], b4 = buffer[3],
                       b5 = buffer[4];
    const int row = screen.Row(), column = screen.Column();
    switch (pending) {
      case Pending::kRepeatCharacter: {
        std::size_t times = b2;
        if (depth > 0) {
          times = std::min(times, work_left);
          work_left -= times;
        }
        End();
        for (std::size_t i = 0; i < times; ++i) screen.WriteCharacter(b1);
        return;
      }
      case Pending::kSetAttribute:
        screen.attribute = b1;
        break;
      case Pending::kGoTo:
        screen.MoveTo(b1, b2);
        break;
      case Pending::kScrollUp:
      case Pending::kScrollDown:
        screen.ScrollArea(pending == Pending::kScrollUp, b1 != 0 ? b1 : text_rows, screen.attribute,
                          b2, b3, b4, b5);
        break;
      case Pending::kClearArea:
        screen.ScrollArea(true, text_rows, b1, row, column, row + b2, column + b3);
        break;
      case Pending::kFillArea:
        screen.FillArea(b2, b1, row + b3, column + b4);
        break;
      case Pending::kPatternLength:
        // A zero length is an empty pattern: the count byte that follows is
        // still taken as the count (and repeats nothing).
        pattern.clear();
        Want(b1 != 0 ? b1 : 1, b1 != 0 ? Pending::kPattern : Pending::kRepeatCount);
        return;
      case Pending::kPattern:
        pattern.assign(reinterpret_cast<const char*>(buffer.data()),
                       static_cast<std::size_t>(buffered));
        Want(1, Pending::kRepeatCount);
        return;
      case Pending::kRepeatCount:
        End();
        PlayPattern(b1);
        return;
      case Pending::kNone:
        break;
    }
    End();
  }

  void PlayPattern(int times) {
    if (depth == 0) work_left = kPatternWorkLimit;
    const std::string expanded = ExpandGroups(pattern, work_left);
    pattern.clear();
    if (depth >= kMaxPlaybackDepth) return;
    ++depth;
    for (int pass = 0; pass < times && work_left > 0; ++pass) {
      for (char c : expanded) {
        if (work_left == 0) break;
        --work_left;
        Render(static_cast<std::uint8_t>(c));
      }
    }
    --depth;
    // What the bound cut off may have left a code half read; it is dropped
    // with the rest, so the text after the pattern is read as text.
    if (depth == 0 && work_left == 0) {
      End();
      music = Music::kNone;
    }
  }
};

LocalInterpreter::LocalInterpreter(VideoCells& cells) : state_(std::make_unique<State>(cells)) {
  state_->Reset();
}
LocalInterpreter::~LocalInterpreter() = default;

void LocalInterpreter::Configure(bool local_avatar, int text_rows, bool monochrome) {
  state_->local_avatar = local_avatar;
  state_->text_rows = text_rows;
  state_->monochrome = monochrome;
}

void LocalInterpreter::ResetLocalScreen() {
  state_->Reset();
}

void LocalInterpreter::RenderByte(std::uint8_t byte) {
  state_->Render(byte);
}

void LocalInterpreter::Render(std::string_view text) {
  State& state = *state_;
  const auto* at = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* const end = at + text.size();
  while (at < end) {
    // Plain text goes into the cells a row's part at a time.
    if (state.escape == Escape::kText && !state.screen.insert_mode && State::Shown(*at)) {
      const auto* run_end = at + 1;
      while (run_end < end && State::Shown(*run_end)) ++run_end;
      while (at < run_end) at += state.screen.ShowRun(at, static_cast<std::size_t>(run_end - at));
      continue;
    }
    state.Render(*at++);
  }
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
