/*
 * Positions the cursor and draws framed boxes on the caller's terminal by printing text through an
 * Output. DrawBox relies on MoveCursor for the frame's corners and its shadow, and MoveCursor
 * picks the byte sequence by emulation. The output's interpreter supplies the current position and
 * colour, so nothing is kept here between calls.
 */
#include <algorithm>
#include <string>

#include "protocol/terminal_codes.h"
#include "terminal/widgets.h"

namespace echoreq {
namespace {

// BoxStyle fills these by position and all are char, so a changed order here would swap frame
// pieces without a compile error.
struct BoxCharacters {
  char top_left, horizontal, top_right, bottom_right, bottom_left, vertical;
};

BoxCharacters BoxStyle(int style) {
  switch (style) {
    case 2:  // double horizontal, single vertical
      return {'\xD5', '\xCD', '\xB8', '\xBE', '\xD4', '\xB3'};
    case 3:  // single horizontal, double vertical
      return {'\xD6', '\xC4', '\xB7', '\xBD', '\xD3', '\xBA'};
    case 4:  // all double
      return {'\xC9', '\xCD', '\xBB', '\xBC', '\xC8', '\xBA'};
    default:  // all single
      return {'\xDA', '\xC4', '\xBF', '\xD9', '\xC0', '\xB3'};
  }
}

constexpr char kFullBlock = '\xDB';

// A negative count gives an empty string; cast without the clamp, it would become a huge length.
std::string Repeated(char c, int n) {
  return std::string(static_cast<std::size_t>(std::max(n, 0)), c);
}

}  // namespace

void MoveCursor(Output& out, int row, int column) {
  if (out.emulation() == Emulation::kAvatar) {
    out.PrintText(std::string{static_cast<char>(avatar::kLead), static_cast<char>(avatar::kGoTo),
                              static_cast<char>(row), static_cast<char>(column)});
  } else if (out.emulation() == Emulation::kAnsi) {
    out.PrintText("\x1b[" + NumberText(row) + ";" + NumberText(column) + "H");
  } else {
    // Plain ASCII can only go down and to the right.
    out.NewLines(row - out.interpreter().CursorRow());
    const int spaces = column - out.interpreter().CursorColumn() + 1;
    if (spaces > 0) out.PrintText(Repeated(' ', spaces));
  }
}

void DrawBox(Output& out, int left, int top, int right, int bottom, int style, int shadow) {
  if (out.emulation() == Emulation::kAscii) return;
  // Saved because the shadow changes the colour; 0x1E, for example, splits into foreground 14 and
  // background 1.
  const int attribute = out.interpreter().TextAttribute();
  const int fg0 = attribute % 16, bg0 = attribute / 16;
  const BoxCharacters box = BoxStyle(style);
  // With left 10 and right 20 this is 9, and the two sides make the frame 11 columns wide.
  const int width = right - left - 1;

  MoveCursor(out, top, left);
  out.PrintLine(box.top_left + Repeated(box.horizontal, width) + box.top_right);
  // Inner rows start at column 1 after the newline; the cursor-forward brings
  // them to the frame's left column (AVATAR terminals get it too).
  const std::string indent = left > 1 ? "\x1b[" + NumberText(left - 1) + "C" : std::string();
  for (int row = top + 1; row < bottom; ++row)
    out.PrintLine(indent + box.vertical + Repeated(' ', width) + box.vertical);
  MoveCursor(out, bottom, left);
  out.PrintLine(box.bottom_left + Repeated(box.horizontal, width) + box.bottom_right);

  if (shadow != 0) {
    out.SetColour(8, 0);
    for (int row = top + 1; row <= bottom; ++row) {
      MoveCursor(out, row, right + 1);
      out.PrintText(Repeated(kFullBlock, 2));
    }
    MoveCursor(out, bottom + 1, left + 2);
    // For a frame from column 10 to 20 these 11 blocks cover 12 to 22, ending level with the
    // two-column strip on the right.
    out.PrintLine(Repeated(kFullBlock, right - left + 1));
    out.PrintText("\x1b[0m");
  }
  out.SetColour(fg0, bg0);
}

}  // namespace echoreq
