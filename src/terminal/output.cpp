#include "terminal/output.h"

#include <algorithm>
#include <array>

#include "protocol/terminal_codes.h"

namespace echoreq {
namespace {

constexpr std::string_view kNewline = "\r\n";
constexpr std::string_view kBell = "\a";
constexpr std::string_view kErase = "\b \b";
constexpr std::string_view kFormFeed = "\f";
constexpr std::string_view kResetCode = "\x1b[0m";
constexpr std::string_view kBrightCode = "\x1b[1m";

// ESC "[" base + n "m" for PC colour 0-7: base 30 sets the foreground, 40
// the background.
std::string ColourCode(int base, int pc_colour) {
  return "\x1b[" + NumberText(base + AnsiColourOf(pc_colour)) + "m";
}

char Byte(int value) {
  return static_cast<char>(static_cast<std::uint8_t>(value));
}

}  // namespace

Output::Output(Machine& machine, LocalInterpreter& interpreter)
    : machine_(machine), interpreter_(interpreter) {}

void Output::PrintText(std::string_view text) {
  SendToLine(text);
  ShowLocal(text);
  if (watchdog_) watchdog_->WatchdogCheck(WatchdogMode::kCheck);
}

void Output::PrintLine(std::string_view text) {
  // A line of a listing or a menu is put together on the stack: a long
  // listing prints each of its lines so.
  std::array<char, 256> room;
  if (text.size() + kNewline.size() <= room.size()) {
    std::copy(kNewline.begin(), kNewline.end(), std::copy(text.begin(), text.end(), room.begin()));
    PrintText(std::string_view(room.data(), text.size() + kNewline.size()));
    return;
  }
  std::string line(text);
  line += kNewline;
  PrintText(line);
}

void Output::PrintRaw(std::string_view text) {
  SendToLine(text);
  ShowLocal(text);
}

void Output::SendToLine(std::string_view text) {
  if (!text.empty()) machine_.line().Send(text);
}

void Output::ShowLocal(std::string_view text) {
  interpreter_.Render(text);
  machine_.video().SetCursor(interpreter_.CursorRow(), interpreter_.CursorColumn());
  machine_.Present();
}

void Output::BeepCaller() {
  SendToLine(kBell);
}

void Output::ClearScreen() {
  if (emulation_ == Emulation::kAnsi) {
    // ESC [2J clears; BBS terminals also move the cursor home with it, as
    // ANSI.SYS does, but xterm-style terminals leave it where it was, so the
    // cursor is sent home as well.
    std::string text(kResetCode);
    text += "\x1b[2J\x1b[H";
    PrintText(text);
  } else {
    PrintText(kFormFeed);
  }
  if (watchdog_) {
    watchdog_->WatchdogCheck(WatchdogMode::kCheck);
    watchdog_->WatchdogCheck(WatchdogMode::kDrawStatusRows);
  }
}

void Output::NewLines(int n) {
  for (int i = 0; i < n; ++i) PrintText(kNewline);
}

void Output::EraseBack(int n) {
  for (int i = 0; i < n; ++i) PrintText(kErase);
}

std::string Output::CentreText(std::string_view text) const {
  // A text too long to centre starts in column 1 rather than carrying a
  // column of 0 or less into the codes.
  const int col = std::max((kScreenColumns - static_cast<int>(text.size())) / 2, 1);
  std::string result;
  if (emulation_ == Emulation::kAvatar) {
    // From column 1 of the caller's own row, blanks repeated up to the
    // column. A go-to would name the local screen's row, which is not the
    // caller's once his taller screen and the 23-row local window have
    // scrolled apart.
    result = "\r";
    if (col > 1) result += std::string{Byte(avatar::kRepeatCharacter), ' ', Byte(col - 1)};
  } else if (emulation_ == Emulation::kAnsi) {
    result = "\x1b[" + NumberText(col - 1) + "C";
  } else {
    result = "\r" + std::string(static_cast<std::size_t>(text.size() >= 79 ? 0 : col), ' ');
  }
  result += text;
  return result;
}

std::string Output::ColourSequence(int fg, int bg) const {
  const int cur = interpreter_.TextAttribute();
  std::string result;
  if (emulation_ == Emulation::kAvatar) {
    const int attr = bg * 16 + fg;
    if (attr != cur) result = {Byte(avatar::kLead), Byte(avatar::kSetAttribute), Byte(attr & 255)};
    return result;
  }
  if (emulation_ != Emulation::kAnsi) return result;
  const int cur_fg = cur % 16;
  bool reset = false;
  if (fg != cur_fg) {
    if (cur_fg <= 7 && fg > 7) result += kBrightCode;
    if (cur_fg > 7 && fg <= 7) {
      result += kResetCode;
      reset = true;
    }
    result += ColourCode(30, fg);
  }
  // The reset also turned the background black, so any other background has
  // to be sent again; otherwise only a changed background is sent.
  const int cur_bg = cur / 16;
  if (reset ? (bg & 7) != 0 : bg != cur_bg) result += ColourCode(40, bg);
  return result;
}

void Output::SetColour(int fg, int bg) {
  PrintText(ColourSequence(fg, bg));
}

std::string NumberText(std::int64_t n) {
  return std::to_string(n);
}

std::string WithSeparator(std::string_view path) {
  std::string result(path);
  if (result.empty() || result.back() != '/') result += '/';
  return result;
}

}  // namespace echoreq
