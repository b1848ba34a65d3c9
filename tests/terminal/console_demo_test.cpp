// The door's output drawn through the real console on the controlling
// terminal, for test_console_tmux.py to compare with what tmux shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/linux_machine.h"
#include "terminal/widgets.h"

namespace echoreq {
namespace {

// One line of the demo's listing; test_console_tmux.py knows the same text.
std::string ListingLine(int n) {
  char number[8];
  std::snprintf(number, sizeof number, "%05d", n);
  char echo[4];
  std::snprintf(echo, sizeof echo, "%02d", n % 97);
  return std::string(number) + " \xb3 ECHO" + echo + " the echo of line " + std::to_string(n);
}

// The end of a demo stage, as a key wait ends output: the screen drawn in
// full, the cells written to `directory`/cells<stage>, then key waits (which
// redraw after a resize) until `directory`/go<stage> appears.
void EndStage(LinuxMachine& machine, const std::string& directory, int stage) {
  machine.WaitForInput();
  const std::string dump = directory + "/cells" + std::to_string(stage);
  {
    std::ofstream cells(dump + ".new");
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        const Cell cell = machine.video().At(row, column);
        cells << static_cast<int>(cell.character) << ',' << static_cast<int>(cell.attribute)
              << (column < kScreenColumns ? " " : "\n");
      }
    }
    cells << machine.video().CursorRow() << ',' << machine.video().CursorColumn() << '\n';
  }
  std::rename((dump + ".new").c_str(), dump.c_str());
  const std::string go = directory + "/go" + std::to_string(stage);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (::access(go.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < give_up)
    machine.WaitForInput();
}

// Not a check of its own: run with ECHOREQ_DRAW_DEMO=<directory> (by
// tests/scripts/test_console_tmux.py, inside tmux) it draws through the real
// console on the controlling terminal, in two stages, each ended by
// EndStage. First a shadowed box and a line of box-drawing characters; then,
// above two status rows it must leave alone, a non-stop listing of 3000
// coloured lines, the first half slowly (a line a millisecond, so that each
// drawing scrolls the window by a few lines), then `directory`/fast is
// written and the rest goes at full speed.
TEST(ConsoleDemo, DrawsOnTheControllingTerminal) {
  const char* directory = std::getenv("ECHOREQ_DRAW_DEMO");
  if (!directory) GTEST_SKIP() << "only run inside tmux by test_console_tmux.py";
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
  EndStage(machine, directory, 1);

  out.ClearScreen();
  machine.video().WriteAt(" Status row 24 " + std::string(65, '\xc4'), 24, 1, 0x70);
  machine.video().WriteAt(std::string(40, '\xb1') + std::string(40, '\xdb'), 25, 1, 0x1e);
  for (int n = 1; n <= 3000; ++n) {
    // Whole rows drawn over others show a mix of two lines until drawn in
    // full; the test stops looking before that begins.
    if (n == 1501) std::ofstream(std::string(directory) + "/fast").close();
    out.SetColour(9 + n % 7, n % 3 == 0 ? 1 : 0);
    out.PrintLine(ListingLine(n));
    if (n <= 1500) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EndStage(machine, directory, 2);
  machine.RestoreConsole();
}

}  // namespace
}  // namespace echoreq
