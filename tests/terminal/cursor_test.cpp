/*
 * Checks cursor moves and box drawing from two sides: the bytes sent to the caller and the cells
 * left on the local screen. Each test builds a BoxFixture for one emulation, calls the widget
 * through its Output, then reads the simulated line and video memory. The bytes differ between
 * ANSI, AVATAR and plain ASCII, while the styles and shadows must look the same on screen for both
 * ANSI and AVATAR.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim_machine.h"
#include "terminal/widgets.h"

namespace echoreq {
namespace {

using namespace std::string_literals;

struct BoxFixture {
  explicit BoxFixture(Emulation emulation)
      : interpreter(machine.video()), out(machine, interpreter) {
    // The line must be in place before a test sends anything, as Sent() reads from it.
    machine.SetLine(machine.OpenLine(LineRequest{LineRequest::Stdio{}}));
    interpreter.Configure(true, 23);
    interpreter.ResetLocalScreen();
    out.SetEmulation(emulation);
  }
  const std::string& Sent() { return machine.sim_line().Sent(); }
  Cell At(int row, int column) { return machine.video().At(row, column); }
  // Members are built in the order of declaration: the interpreter takes the machine's video and
  // out takes both, so machine has to stay first.
  SimMachine machine;
  LocalInterpreter interpreter;
  Output out;
};

// The start string places the cursor; row and column are the target, and the end fields say where
// the cursor really comes to rest.
struct MoveCase {
  Emulation emulation;
  std::string start;
  int row, column;
  std::string sent;
  int end_row, end_column;
};

// In plain ASCII a move is made of line ends and blanks. From row 3, column 1 to row 5, column 10
// that is two CR LF and ten blanks, ending in column 11; from column 4 seven blanks reach the same
// place, and from column 20 nothing is sent.
TEST(MoveCursor, PerEmulation) {
  const std::vector<MoveCase> cases = {
      {Emulation::kAnsi, "", 5, 10, "\x1b[5;10H", 5, 10},
      {Emulation::kAvatar, "", 5, 10, "\x16\x08\x05\x0a", 5, 10},
      {Emulation::kAscii, "\x1b[3;1H", 5, 10, "\r\n\r\n" + std::string(10, ' '), 5, 11},
      // Plain ASCII cannot go up: only the spaces.
      {Emulation::kAscii, "\x1b[7;4H", 5, 10, std::string(7, ' '), 7, 11},
      {Emulation::kAscii, "\x1b[7;20H", 5, 10, "", 7, 20},
  };
  for (const MoveCase& c : cases) {
    BoxFixture f(c.emulation);
    // Moves the local cursor only, so the start sequence does not appear among the sent bytes.
    f.out.ShowLocal(c.start);
    MoveCursor(f.out, c.row, c.column);
    EXPECT_EQ(f.Sent(), c.sent) << CodeOfEmulation(c.emulation) << " " << c.start;
    EXPECT_EQ(f.interpreter.CursorRow(), c.end_row);
    EXPECT_EQ(f.interpreter.CursorColumn(), c.end_column);
  }
}

// 80 columns less two corners leave 78 cells. Rows 2 to 4 follow each other by CR LF, and the
// bottom edge is placed by a cursor move of its own.
TEST(DrawBox, FullWidthFrameBytes) {
  BoxFixture f(Emulation::kAnsi);
  DrawBox(f.out, 1, 1, 80, 5, 1, 0);
  const std::string inner = "\xb3" + std::string(78, ' ') + "\xb3\r\n";
  EXPECT_EQ(f.Sent(), "\x1b[1;1H\xda" + std::string(78, '\xc4') + "\xbf\r\n" + inner + inner +
                          inner + "\x1b[5;1H\xc0" + std::string(78, '\xc4') + "\xd9\r\n");
}

TEST(DrawBox, AsciiCallerGetsNothing) {
  BoxFixture f(Emulation::kAscii);
  DrawBox(f.out, 3, 2, 20, 6, 4, 1);
  EXPECT_EQ(f.Sent(), "");
}

// Columns 5 and 6 hold the two sides, so there is no room for a line or a blank between them.
TEST(DrawBox, NarrowBoxHasCornersOnly) {
  BoxFixture f(Emulation::kAvatar);
  DrawBox(f.out, 5, 2, 6, 4, 1, 0);
  EXPECT_EQ(f.Sent(),
            "\x16\x08\x02\x05\xda\xbf\r\n\x1b[4C\xb3\xb3\r\n\x16\x08\x04\x05\xc0\xd9\r\n");
  EXPECT_EQ(f.machine.video().RowText(3).substr(3, 4), " \xb3\xb3 ");
}

// Every style's frame as the local screen holds it, in the colour of the call.
TEST(DrawBox, StylesOnTheLocalScreen) {
  struct Style {
    int style;
    std::string top, middle, bottom;
  };
  // Style 9 is outside the four frames and must give the same one as style 1.
  const std::vector<Style> styles = {
      {1, "\xda\xc4\xc4\xbf", "\xb3  \xb3", "\xc0\xc4\xc4\xd9"},
      {2, "\xd5\xcd\xcd\xb8", "\xb3  \xb3", "\xd4\xcd\xcd\xbe"},
      {3, "\xd6\xc4\xc4\xb7", "\xba  \xba", "\xd3\xc4\xc4\xbd"},
      {4, "\xc9\xcd\xcd\xbb", "\xba  \xba", "\xc8\xcd\xcd\xbc"},
      {9, "\xda\xc4\xc4\xbf", "\xb3  \xb3", "\xc0\xc4\xc4\xd9"},
  };
  for (Emulation emulation : {Emulation::kAnsi, Emulation::kAvatar}) {
    for (const Style& s : styles) {
      BoxFixture f(emulation);
      f.out.SetColour(14, 1);
      DrawBox(f.out, 10, 3, 13, 5, s.style, 0);
      const VideoCells& v = f.machine.video();
      EXPECT_EQ(v.RowText(3).substr(9, 4), s.top) << s.style;
      EXPECT_EQ(v.RowText(4).substr(9, 4), s.middle) << s.style;
      EXPECT_EQ(v.RowText(5).substr(9, 4), s.bottom) << s.style;
      // 0x1e is foreground 14 plus 16 times background 1.
      EXPECT_EQ(v.RowAttributes(4).substr(9, 4), std::string(4, '\x1e'));
      EXPECT_EQ(f.At(4, 9).character, ' ');
    }
  }
}

// The shadow lies one row down and two columns to the right: columns 21 and 22 beside rows 4 to 6,
// then columns 12 to 22 in row 7. The cells just outside it must stay blank.
TEST(DrawBox, ShadowThenTheColoursOfTheCall) {
  for (Emulation emulation : {Emulation::kAnsi, Emulation::kAvatar}) {
    BoxFixture f(emulation);
    f.out.SetColour(14, 1);
    f.machine.sim_line().ClearSent();
    DrawBox(f.out, 10, 3, 20, 6, 4, 1);
    const VideoCells& v = f.machine.video();
    for (int row = 4; row <= 6; ++row) {
      EXPECT_EQ(f.At(row, 21), (Cell{0xdb, 8})) << row;
      EXPECT_EQ(f.At(row, 22), (Cell{0xdb, 8})) << row;
      EXPECT_EQ(f.At(row, 23).character, ' ') << row;
    }
    EXPECT_EQ(f.At(3, 21).character, ' ');  // no shadow beside the top row
    EXPECT_EQ(v.RowText(7).substr(11, 11), std::string(11, '\xdb'));
    EXPECT_EQ(v.RowAttributes(7).substr(11, 11), std::string(11, '\x08'));
    EXPECT_EQ(f.At(7, 11).character, ' ');
    EXPECT_EQ(f.At(7, 23).character, ' ');
    EXPECT_EQ(f.interpreter.TextAttribute(), 0x1e);
    const std::string restore =
        emulation == Emulation::kAnsi ? "\x1b[0m\x1b[1m\x1b[33m\x1b[44m"s : "\x1b[0m\x16\x01\x1e"s;
    // Only the end of the output is compared: after the shadow's own colour, the last bytes must
    // bring back the one set before the call.
    EXPECT_EQ(f.Sent().substr(f.Sent().size() - restore.size()), restore)
        << CodeOfEmulation(emulation);
  }
}

}  // namespace
}  // namespace echoreq
