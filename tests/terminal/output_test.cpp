/*
 * Drives the Output class on a simulated machine and checks the three things a call can touch: the
 * bytes sent to the caller, the local screen drawn through the interpreter, and the watchdog hook.
 * OutputFixture ties these together; its line keeps all sent bytes, so Sent() grows over a test
 * and each check compares the whole text so far. The tables then fix the exact bytes for centring
 * and colour changes in each emulation. ShowLocal often prepares the screen there because it
 * leaves the sent bytes alone.
 */
#include "terminal/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim_machine.h"

namespace echoreq {
namespace {

using namespace std::string_literals;

// Keeps the modes in the order of the calls, so a test can check both how often the hook ran and
// in what sequence.
struct RecordingWatchdog final : WatchdogHook {
  void WatchdogCheck(WatchdogMode mode) override { modes.push_back(mode); }
  std::vector<WatchdogMode> modes;
};

// The output core on a simulated machine whose caller line records what is sent.
struct OutputFixture {
  // The machine must be declared first: the interpreter is built on its video cells, and the
  // output on both.
  explicit OutputFixture(Emulation emulation)
      : interpreter(machine.video()), out(machine, interpreter) {
    // Opened before anything is printed, since Sent() reads the line of this machine.
    machine.SetLine(machine.OpenLine(LineRequest{LineRequest::Stdio{}}));
    interpreter.Configure(true, 23);
    interpreter.ResetLocalScreen();
    out.SetEmulation(emulation);
    out.SetWatchdog(&watchdog);
  }
  const std::string& Sent() { return machine.sim_line().Sent(); }
  SimMachine machine;
  LocalInterpreter interpreter;
  Output out;
  RecordingWatchdog watchdog;
};

TEST(Output, PrintTextGoesToLineThenScreenThenWatchdog) {
  OutputFixture f(Emulation::kAnsi);
  f.out.PrintText("\x1b[1;31mHi");
  EXPECT_EQ(f.Sent(), "\x1b[1;31mHi");
  EXPECT_EQ(f.machine.video().RowText(1).substr(0, 3), "Hi ");
  EXPECT_EQ(f.machine.video().At(1, 1).attribute, 12);
  EXPECT_EQ(f.machine.video().CursorColumn(), 3);  // the hardware cursor follows
  // One present although the text holds a colour sequence and two letters: the screen is not shown
  // per byte.
  EXPECT_EQ(f.machine.presents, 1);                // shown once for the whole text
  EXPECT_EQ(f.watchdog.modes, std::vector<WatchdogMode>{WatchdogMode::kCheck});

  f.out.PrintLine("x");
  EXPECT_EQ(f.Sent(), "\x1b[1;31mHix\r\n");
  EXPECT_EQ(f.machine.video().CursorRow(), 2);
  EXPECT_EQ(f.machine.video().CursorColumn(), 1);
}

TEST(Output, EmptyTextStillPlacesTheCursorAndRunsTheWatchdog) {
  OutputFixture f(Emulation::kAnsi);
  f.interpreter.Render("\x1b[5;7H");  // the interpreter moved, the hardware cursor not yet
  f.out.PrintText("");
  // No bytes go out, yet the hardware cursor still catches up with the interpreter and the
  // watchdog runs once.
  EXPECT_EQ(f.Sent(), "");
  EXPECT_EQ(f.machine.video().CursorRow(), 5);
  EXPECT_EQ(f.machine.video().CursorColumn(), 7);
  EXPECT_EQ(f.watchdog.modes, std::vector<WatchdogMode>{WatchdogMode::kCheck});
}

TEST(Output, EachPathReachesOnlyItsSides) {
  OutputFixture f(Emulation::kAvatar);
  f.out.PrintRaw("a");
  f.out.SendToLine("b");
  f.out.ShowLocal("c");
  f.out.BeepCaller();
  // Counts of zero or less send nothing and do not run the watchdog.
  f.out.NewLines(0);
  f.out.EraseBack(-3);
  EXPECT_EQ(f.Sent(), "ab\a");
  // The "b" is missing here because it went to the line only. The beep is missing too: the
  // interpreter would have drawn the \a as a character.
  EXPECT_EQ(f.machine.video().RowText(1).substr(0, 3), "ac ");
  EXPECT_TRUE(f.watchdog.modes.empty());
  f.out.NewLines(2);
  f.out.EraseBack(2);
  EXPECT_EQ(f.Sent(), "ab\a\r\n\r\n\b \b\b \b");
  // Two line ends and two erased characters make four checks. Each erase is back, blank, back.
  EXPECT_EQ(f.watchdog.modes.size(), 4u);
}

TEST(Output, ClearScreenPerEmulation) {
  // The s suffix is needed: all pairs in the list must have the same type, or it cannot be
  // deduced.
  for (auto [emulation, bytes] :
       {std::pair{Emulation::kAscii, "\f"s}, std::pair{Emulation::kAnsi, "\x1b[0m\x1b[2J\x1b[H"s},
        std::pair{Emulation::kAvatar, "\f"s}, std::pair{EmulationOfCode(5), "\f"s}}) {
    OutputFixture f(emulation);
    f.out.ShowLocal("\x1b[5;5Hxyz");
    f.out.ClearScreen();
    EXPECT_EQ(f.Sent(), bytes) << CodeOfEmulation(emulation);
    // ShowLocal adds no mode, so all three come from ClearScreen, with the status rows drawn last
    // and whatever the emulation.
    EXPECT_EQ(f.watchdog.modes,
              (std::vector<WatchdogMode>{WatchdogMode::kCheck, WatchdogMode::kCheck,
                                         WatchdogMode::kDrawStatusRows}))
        << CodeOfEmulation(emulation);
    EXPECT_EQ(f.machine.video().RowText(5), std::string(80, ' '));
    EXPECT_EQ(f.machine.video().CursorRow(), 1);
  }
}

struct CentreCase {
  Emulation emulation;
  std::size_t length;
  std::string prefix;
};

// Half of the free space is (80 - length) / 2. For 20 characters that is 30: ASCII sends 30 blanks
// after the return, ANSI moves right by 29 and AVATAR repeats a blank 29 times (25 is ^Y). For 78
// it is 1, which leaves ANSI a count of 0 and AVATAR just the return.
TEST(Output, CentreTextPrefixes) {
  const std::vector<CentreCase> cases = {
      {Emulation::kAnsi, 78, "\x1b[0C"},
      {Emulation::kAscii, 78, "\r "},
      // AVATAR: from column 1 of the caller's own row, ^Y repeats a blank up
      // to the column (no repeat for column 1).
      {Emulation::kAvatar, 78, "\r"},
      {Emulation::kAnsi, 20, "\x1b[29C"},
      {Emulation::kAscii, 20, "\r" + std::string(30, ' ')},
      {Emulation::kAvatar, 20, std::string{'\r', 25, ' ', 29}},
      // Too long to centre: the text starts in column 1.
      {Emulation::kAnsi, 80, "\x1b[0C"},
      {Emulation::kAscii, 79, "\r"},
      {Emulation::kAvatar, 90, "\r"},
  };
  for (const CentreCase& c : cases) {
    OutputFixture f(c.emulation);
    // Column 9 is an arbitrary start; the expected prefixes do not change with it.
    f.interpreter.Render("\x1b[5;9H");
    const std::string text(c.length, 't');
    EXPECT_EQ(f.out.CentreText(text), c.prefix + text)
        << CodeOfEmulation(c.emulation) << " " << c.length;
    // CentreText only builds the string; sending it is left to the caller of the method.
    EXPECT_EQ(f.Sent(), "");
  }
}

struct ColourCase {
  const char* name;
  Emulation emulation;
  std::string start;  // rendered first to set the current attribute
  // PC colour numbers, not ANSI ones: 14 on 1 is bright yellow on blue and is sent as 1, 33 and
  // 44.
  int fg, bg;
  std::string sequence;
  int attribute_after;  // the local attribute once the sequence is shown
};

// The sequence is worked out from the local attribute. From 0x1E to 7 on 1 the bright bit must go,
// which ANSI can do only by a reset, so 37 and 44 follow it. From 15 to 12 bright stays and 31 is
// enough. An ANSI background loses its bit 3 (12 is sent as 41), while AVATAR puts it in the blink
// bit: 7 on 9 is 0x97.
TEST(Output, ColourSequenceSendsOnlyTheChange) {
  const std::vector<ColourCase> cases = {
      {"AnsiUnchanged", Emulation::kAnsi, "", 7, 0, "", 7},
      {"AnsiBrightOnBlue", Emulation::kAnsi, "", 14, 1, "\x1b[1m\x1b[33m\x1b[44m", 0x1E},
      // Dropping the bright needs the reset, which also blackens the
      // background: a blue one is sent again.
      {"AnsiResetResendsBackground", Emulation::kAnsi, "\x1b[1;33;44m", 7, 1,
       "\x1b[0m\x1b[37m\x1b[44m", 0x17},
      {"AnsiResetBlackNotResent", Emulation::kAnsi, "\x1b[1;33;44m", 7, 0, "\x1b[0m\x1b[37m", 7},
      {"AnsiResetToBlackFromBlack", Emulation::kAnsi, "\x1b[1;32m", 3, 0, "\x1b[0m\x1b[36m", 3},
      {"AnsiBackgroundOnly", Emulation::kAnsi, "", 7, 4, "\x1b[41m", 0x47},
      {"AnsiBackgroundLowBitsOnly", Emulation::kAnsi, "", 7, 12, "\x1b[41m", 0x47},
      {"AnsiForegroundOnly", Emulation::kAnsi, "\x1b[44m", 2, 1, "\x1b[32m", 0x12},
      {"AnsiBrightToBright", Emulation::kAnsi, "\x1b[1m", 12, 0, "\x1b[31m", 12},
      {"AvatarBrightOnBlue", Emulation::kAvatar, "", 15, 1, "\x16\x01\x1f", 0x1F},
      {"AvatarUnchanged", Emulation::kAvatar, "\x16\x01\x1f", 15, 1, "", 0x1F},
      {"AvatarBlink", Emulation::kAvatar, "", 7, 9, "\x16\x01\x97", 0x97},
      {"AsciiNothing", Emulation::kAscii, "", 14, 1, "", 7},
  };
  for (const ColourCase& c : cases) {
    OutputFixture f(c.emulation);
    // Sets the starting attribute without sending, so Sent() below holds only what SetColour adds.
    f.out.ShowLocal(c.start);
    EXPECT_EQ(f.out.ColourSequence(c.fg, c.bg), c.sequence) << c.name;
    f.out.SetColour(c.fg, c.bg);
    EXPECT_EQ(f.Sent(), c.sequence) << c.name;
    EXPECT_EQ(f.interpreter.TextAttribute(), c.attribute_after) << c.name;
    // (An ANSI background of 8-15 never matches the attribute, so it is sent each time.)
    if (c.emulation != Emulation::kAnsi || c.bg < 8)
      EXPECT_EQ(f.out.ColourSequence(c.fg, c.bg), "") << c.name << ": a second call";
  }
}

TEST(Output, Formatting) {
  EXPECT_EQ(NumberText(0), "0");
  EXPECT_EQ(NumberText(-5), "-5");
  // The lowest 16-bit value, whose positive counterpart does not fit in 16 bits.
  EXPECT_EQ(NumberText(-32768), "-32768");
  EXPECT_EQ(WithSeparator("/door"), "/door/");
  // A separator already there is not doubled.
  EXPECT_EQ(WithSeparator("/door/"), "/door/");
}

}  // namespace
}  // namespace echoreq
