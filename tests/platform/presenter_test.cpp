/*
 * Checks the byte strings that turn a grid of code page 437 cells into ANSI output for a UTF-8
 * terminal. Glyphs and colours are checked alone first, then Render, which keeps state between
 * calls: it sends everything once, clears the cells' change marks and afterwards sends only what
 * changed. The last test draws through a whole machine and is skipped unless two environment
 * variables are set.
 */
#include "platform/presenter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux_machine.h"
#include "terminal/widgets.h"

namespace echoreq {
namespace {

TEST(Presenter, CodePage437AsUtf8) {
  const std::vector<std::pair<int, std::string>> glyphs = {
      {0x00, " "},      {0x01, "\u263a"}, {0x0d, "\u266a"}, {0x1b, "\u2190"}, {'A', "A"},
      {'"', "\""},      {0x7f, "\u2302"}, {0x80, "\u00c7"}, {0xb3, "\u2502"}, {0xc9, "\u2554"},
      {0xdb, "\u2588"}, {0xe1, "\u00df"}, {0xfe, "\u25a0"}, {0xff, "\u00a0"}};
  for (const auto& [byte, text] : glyphs)
    EXPECT_EQ(Cp437ToUtf8(static_cast<std::uint8_t>(byte)), text) << byte;
}

// The attribute holds blink in bit 7, background in bits 4 to 6 and foreground in bits 0 to 3, in
// the PC's colour order, not ANSI's. For 0x8c that is blink (5), foreground 12, bright red (91),
// and background 0 (40); for 0x61, foreground 1 is blue (34) and background 6 is brown (43).
TEST(Presenter, AttributeAsSgr) {
  const std::vector<std::pair<int, std::string>> attributes = {
      {0x07, "\x1b[0;37;40m"},   {0x1e, "\x1b[0;93;44m"}, {0x08, "\x1b[0;90;40m"},
      {0x8c, "\x1b[0;5;91;40m"}, {0x61, "\x1b[0;34;43m"}, {0xf3, "\x1b[0;5;36;47m"}};
  for (const auto& [attribute, sgr] : attributes)
    EXPECT_EQ(AttributeSgr(static_cast<std::uint8_t>(attribute)), sgr) << attribute;
}

TEST(Presenter, DrawsEverythingFirstThenOnlyChanges) {
  VideoCells cells;
  cells.WriteAt("\xc9\xcd", 1, 1, 0x1e);
  ConsolePresenter presenter;
  const std::string first = presenter.Render(cells);
  // The cursor is hidden while drawing. The third cell is blank with attribute 7, hence the colour
  // change before the space.
  EXPECT_EQ(first.rfind("\x1b[?25l\x1b[1;1H\x1b[0;93;44m\u2554\u2550\x1b[0;37;40m ", 0), 0u);
  EXPECT_NE(first.find("\x1b[25;1H"), std::string::npos);
  EXPECT_FALSE(cells.AnyChanged());
  EXPECT_EQ(presenter.Render(cells), "");

  // Two neighbouring cells share one move; the pen is set once.
  cells.Put(3, 5, 'X', 0x1e);
  cells.Put(3, 6, 'Y', 0x1e);
  // Far from the pair, so it needs a move and a colour of its own; one more move then puts the
  // cursor in its place.
  cells.Put(7, 80, 'Z', 0x07);
  cells.SetCursor(10, 2);
  EXPECT_EQ(presenter.Render(cells),
            "\x1b[?25l\x1b[3;5H\x1b[0;93;44mXY\x1b[7;80H\x1b[0;37;40mZ\x1b[10;2H\x1b[?25h");

  // The cursor alone moved.
  cells.SetCursor(1, 1);
  EXPECT_EQ(presenter.Render(cells), "\x1b[?25l\x1b[1;1H\x1b[?25h");

  // A full redraw: every row from its first column, whatever changed.
  presenter.Invalidate();
  const std::string again = presenter.Render(cells);
  EXPECT_NE(again.find("\x1b[0;93;44mXY\x1b[0;37;40m"), std::string::npos);
  EXPECT_NE(again.find("\x1b[25;1H"), std::string::npos);
  // Equal although no cell changed in between: a full render depends neither on change marks nor
  // on the colour the last one ended with.
  EXPECT_EQ(presenter.Render(cells, /*full=*/true), again);
}

// Not a check of its own: run with ECHOREQ_DRAW_DEMO=<stop file> (by
// tests/scripts/test_console_tmux.py, inside tmux) it draws a shadowed box
// and a line of box-drawing characters through the real console, writes the
// cells it drew to ECHOREQ_DRAW_DEMO_CELLS and waits until the stop file
// appears.
TEST(ConsoleDemo, DrawsOnTheControllingTerminal) {
  const char* stop = std::getenv("ECHOREQ_DRAW_DEMO");
  const char* dump = std::getenv("ECHOREQ_DRAW_DEMO_CELLS");
  if (!stop || !dump) GTEST_SKIP() << "only run inside tmux by test_console_tmux.py";
  LinuxMachine machine(LinuxMachineOptions{});
  machine.AttachConsole("", true);
  ASSERT_TRUE(machine.HasConsole());
  LocalInterpreter interpreter(machine.video());
  interpreter.ResetLocalScreen();
  Output out(machine, interpreter);
  out.SetEmulation(Emulation::kAnsi);
  out.ClearScreen();
  out.SetColour(14, 1);
  DrawBox(out, 5, 3, 30, 8, 4, 1);
  MoveCursor(out, 5, 8);
  out.PrintText("Echo areas \x01\x03");
  out.SetColour(7, 0);
  MoveCursor(out, 12, 1);
  out.SetColour(12, 0);
  out.PrintText(
      "\xda\xc4\xc2\xc4\xbf\xb3\xc3\xc5\xb4\xc0\xc1\xd9\xc9\xcd\xcb\xbb\xba\xcc\xce"
      "\xb9\xc8\xca\xbc\xb0\xb1\xb2\xdb\xdc\xdf");
  out.SetColour(7, 0);
  MoveCursor(out, 14, 3);
  {
    // The inner scope closes the file, so the dump is completely written before the wait begins.
    std::ofstream cells(dump);
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        const Cell cell = machine.video().At(row, column);
        cells << static_cast<int>(cell.character) << ',' << static_cast<int>(cell.attribute)
              << (column < kScreenColumns ? " " : "\n");
      }
    }
    cells << machine.video().CursorRow() << ',' << machine.video().CursorColumn() << '\n';
  }
  // 600 sleeps of 50 ms: the wait gives up after about 30 s if the stop file does not appear.
  for (int i = 0; i < 600 && ::access(stop, F_OK) != 0; ++i) ::usleep(50000);
  machine.RestoreConsole();
}

}  // namespace
}  // namespace echoreq
