#include "terminal/interpreter.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string>

#include "terminal/screen_writer.h"

namespace echoreq {
namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kReturn = 13;
constexpr std::uint8_t kMusicEnd = 14;    // ^N
constexpr std::uint8_t kAvatarLead = 22;  // ^V
constexpr std::uint8_t kRepeat = 25;      // ^Y
constexpr std::uint8_t kEscape = 27;

// The bytes below 32 that the text rules act on; every other byte is shown.
constexpr std::uint32_t kTextControls = 1u << kBackspace | 1u << kTab | 1u << kLineFeed |
                                        1u << kFormFeed | 1u << kReturn | 1u << kAvatarLead |
                                        1u << kRepeat | 1u << kEscape;

// ANSI colour n (of 30+n, 40+n) as a PC colour: red/blue and yellow/cyan swap.
constexpr std::array<std::uint8_t, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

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
    if (rest.size() >= 4 && rest[0] == kAvatarLead && rest[1] == kRepeat) {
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

  int escape = 0;  // 0 text, 1 after ESC, 2 inside a sequence
  int music = 0;   // 0 none, 1 after "M", 2 inside a music string
  int avatar = 0;  // 0 none, -1 waiting for a ^V command, n > 0 parameter bytes wanted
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
    escape = music = avatar = 0;
    pending = Pending::kNone;
    buffered = 0;
    pattern.clear();
    screen.ResetWindow();
  }

  void Render(std::uint8_t b) {
    if (escape == 0)
      Text(b);
    else
      Escaped(b);
  }

  void Text(std::uint8_t b) {
    if (b > kEscape || !(kTextControls >> b & 1u)) {
      screen.ShowCharacter(b);
      return;
    }
    switch (b) {
      case kAvatarLead:
        if (local_avatar) Want(-1, Pending::kNone);
        return;
      case kRepeat:
        if (local_avatar) Want(2, Pending::kRepeatCharacter);
        return;
      case kFormFeed:
        screen.attribute = 3;
        screen.ClearWindow();
        return;
      case kEscape:
        escape = 1;
        avatar = 0;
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

  // An AVATAR code that wants `n` parameter bytes (-1: the command byte).
  void Want(int n, Pending what) {
    escape = 2;
    avatar = n;
    pending = what;
    buffered = 0;
  }

  void End() {
    escape = 0;
    avatar = 0;
  }

  void Escaped(std::uint8_t b) {
    if (escape == 1) {
      if (b == '[') {
        escape = 2;
        slots.fill(1);
        count = 0;
        accumulator = 0;
        digit = false;
        return;
      }
      escape = 0;
      Text(b);
    } else if (music > 0) {
      Music(b);
    } else if (avatar != 0) {
      Avatar(b);
    } else {
      Ansi(b);
    }
  }

  void StoreParameter() {
    if (count < 10 && digit) slots[static_cast<std::size_t>(count++)] = accumulator;
    accumulator = 0;
    digit = false;
  }

  void Ansi(std::uint8_t b) {
    if (b >= '0' && b <= '9') {
      if (accumulator >= 199) {
        escape = 0;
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
        music = 1;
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
        escape = 0;
        Text(b);
        return;
    }
    escape = 0;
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
        attr =
            static_cast<std::uint8_t>((attr & 248) | kAnsiToPc[static_cast<std::size_t>(p - 30)]);
      } else if (p >= 40 && p <= 47 && !monochrome) {
        attr = static_cast<std::uint8_t>((attr & 143) | kAnsiToPc[static_cast<std::size_t>(p - 40)]
                                                            << 4);
      }
    }
  }

  void Music(std::uint8_t b) {
    if (music == 1) {
      if (b == 'F') {
        music = 2;
        return;
      }
      music = escape = 0;
      Text(b);
      return;
    }
    if (b == kMusicEnd) {
      music = escape = 0;
    } else if (b == kEscape) {
      music = escape = 0;
      Text(b);
    }
  }

  void Avatar(std::uint8_t b) {
    if (avatar < 0) {
      Command(b);
      return;
    }
    buffer[static_cast<std::size_t>(buffered++)] = b;
    if (buffered < avatar) return;
    avatar = 0;
    RunPending();
  }

  void Command(std::uint8_t b) {
    // Every command but ^I and ^Y (and an unknown byte) ends insert mode.
    if ((b >= 1 && b <= 8) || (b >= 10 && b <= 14)) screen.insert_mode = false;
    switch (b) {
      case 1:
        Want(1, Pending::kSetAttribute);
        return;
      case 2:
        screen.attribute |= 128;
        break;
      case 3:
        screen.MoveBy(-1, 0);
        break;
      case 4:
        screen.MoveBy(1, 0);
        break;
      case 5:
        screen.MoveBy(0, -1);
        break;
      case 6:
        screen.MoveBy(0, 1);
        break;
      case 7:
        screen.EraseToEndOfRow();
        break;
      case 8:
        Want(2, Pending::kGoTo);
        return;
      case 9:
        // Insert mode on. Nothing ends the code here, so the next byte is
        // read as another command; text that follows is not a command and
        // so is shown, in insert mode.
        screen.insert_mode = true;
        return;
      case 10:
        Want(5, Pending::kScrollUp);
        return;
      case 11:
        Want(5, Pending::kScrollDown);
        return;
      case 12:
        Want(3, Pending::kClearArea);
        return;
      case 13:
        Want(4, Pending::kFillArea);
        return;
      case 14:
        screen.DeleteCharacter();
        break;
      case kRepeat:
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
      music = 0;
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
  for (char c : text) state.Render(static_cast<std::uint8_t>(c));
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
