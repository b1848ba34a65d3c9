// One run of the door on the simulated machine from its command line: the
// start-up stops, and the call that goes on past start-up.
#include "app/run_door.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/errors.h"
#include "platform/sim_machine.h"

namespace echoreq {
namespace {

// Runs the whole door on a simulated machine and judges it by what it leaves behind: screen rows,
// elapsed clock ticks, line openings, bytes sent and the exception that ended it. StartupStop
// carries the text of a start-up stop, while DoorExit ends a run that got past start-up. RunDoor
// returns or throws only when the run is over, so key presses, a carrier drop or a clock hook must
// be set up before it is called. Table-driven tests build a new SimMachine for each case, because
// clock, screen and counters would otherwise carry over; the others use the fixture's machine_
// through Run.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/echoreq-startup-XXXXXX";
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array and
    // not a string literal.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // The closing slash stays in root_, because the tests append file names to it directly.
    root_ = std::string(pattern) + "/";
    machine_.program_path = root_ + "echoreq";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Runs the door with `words` as its command line; the text of the start-up
  // stop, or nothing when the door went on past start-up.
  std::optional<std::string> Run(const std::vector<std::string>& words) {
    const auto parsed = ParseLinuxOptions(words);
    // An ASSERT cannot be used in a function that returns a value. If the words were refused,
    // std::get below throws and the test still fails.
    EXPECT_TRUE(std::holds_alternative<LinuxOptions>(parsed));
    try {
      // A normal return must give 0, and it ends in the same empty result as DoorExit; callers of
      // Run cannot tell the two apart.
      EXPECT_EQ(RunDoor(machine_, std::get<LinuxOptions>(parsed)), 0);
    } catch (const StartupStop& stop) {
      return stop.report;
    } catch (const DoorExit&) {
    }
    return std::nullopt;
  }
  std::string Row(int row) { return machine_.video().RowText(row); }
  // The text may be at most 80 characters long: the subtraction is unsigned and would wrap around
  // for a longer one.
  static std::string Padded(const std::string& text) {
    return text + std::string(80 - text.size(), ' ');
  }

  std::string root_;
  SimMachine machine_;
};

// The second case pairs a refused handshake with the interrupt number that the third case refuses,
// and expects the handshake banner, so the handshake is judged first.
TEST_F(StartupTest, BannersThatEndTheDoor) {
  const struct {
    std::vector<std::string> words;
    std::string banner;
  } cases[] = {
      {{"/HSK9", "/PTHD.SYS"}, " * INVALID HANDSHAKE COMMAND LINE ARGUEMENT * "},
      {{"/hsk4", "/irq16"}, " * INVALID HANDSHAKE COMMAND LINE ARGUEMENT * "},
      {{"/IRQ16", "/PTHD.SYS"}, " * INVALID INTERRUPT COMMAND LINE ARGUEMENT * "},
  };
  for (const auto& c : cases) {
    SimMachine machine;
    machine.video().WriteAt("left over", 3, 1, 0x1F);
    const std::uint64_t start = machine.clock().Elapsed();
    const auto parsed = ParseLinuxOptions(c.words);
    try {
      RunDoor(machine, std::get<LinuxOptions>(parsed));
      // This failure is not fatal, so the screen and clock checks below still run. A DoorExit is
      // not caught here and would fail the test by itself.
      ADD_FAILURE() << "the door went on";
    } catch (const StartupStop& stop) {
      EXPECT_EQ(stop.report, c.banner);
    }
    // Cleared screen, two empty lines, the banner, one empty line.
    EXPECT_EQ(machine.video().RowText(1), std::string(80, ' '));
    EXPECT_EQ(machine.video().RowText(2), std::string(80, ' '));
    EXPECT_EQ(machine.video().RowText(3), Padded(c.banner));
    // The banner is 46 characters long, so column 70 shows the attribute of the blank rest of the
    // row.
    EXPECT_EQ(machine.video().At(3, 70).attribute, 7);
    EXPECT_EQ(machine.video().RowText(4), std::string(80, ' '));
    EXPECT_EQ(machine.video().CursorRow(), 5);
    EXPECT_EQ(machine.clock().Elapsed() - start, 73u);  // about 4 seconds
    EXPECT_EQ(machine.line_opens, 0);
    EXPECT_EQ(machine.sim_line().Sent(), "");
  }
}

// A file of an unknown type gets the same message as a missing one. The last case asks for
// DOOR.SYS while the disk holds door.sys: the file must be found whatever its letter case, the
// message must keep the spelling of the command line, and two lines are too few.
TEST_F(StartupTest, DropFileThatCannotBeReadEndsTheDoorAtOnce) {
  std::filesystem::create_directories(root_ + "node1");
  std::ofstream(root_ + "node1/USERS.BBS") << "JANE DOE\r\n";
  std::ofstream(root_ + "node1/door.sys") << "COM1:\r\n38400\r\n";
  const struct {
    std::vector<std::string> words;
    std::string stop;
  } cases[] = {
      {{root_ + "node1/Missing.sys"},
       "ERROR: " + root_ + "node1/Missing.sys not found or BBS type not recognized"},
      {{root_ + "node1/USERS.BBS"},
       "ERROR: " + root_ + "node1/USERS.BBS not found or BBS type not recognized"},
      {{"/PTH" + root_ + "node1/gone.sys", "/HSK1"},
       "ERROR: " + root_ + "node1/gone.sys not found or BBS type not recognized"},
      {{"/PTH" + root_ + "node1/DOOR.SYS", "/HSK1"},
       "ERROR: " + root_ + "node1/DOOR.SYS ends before line 10, which the door reads"},
  };
  for (const auto& c : cases) {
    SimMachine machine;
    machine.program_path = root_ + "echoreq";
    const auto parsed = ParseLinuxOptions(c.words);
    try {
      RunDoor(machine, std::get<LinuxOptions>(parsed));
      ADD_FAILURE() << "the door went on";
    } catch (const StartupStop& stop) {
      EXPECT_EQ(stop.report, c.stop);
    }
    // Cleared screen, an empty line, the message (running on in row 3 when long).
    EXPECT_EQ(machine.video().RowText(1), std::string(80, ' '));
    // For node1/Missing.sys the message is 7 + 28 + 17 + 37 = 89 characters long, so 80 stand in
    // row 2 and 9 in row 3. The rows are joined before comparing.
    const std::string shown = machine.video().RowText(2) + machine.video().RowText(3);
    EXPECT_EQ(shown.substr(0, c.stop.size()), c.stop);
    EXPECT_EQ(machine.clock().Elapsed(), 0u);  // no wait
    EXPECT_EQ(machine.line_opens, 0);
    EXPECT_EQ(machine.sim_line().Sent(), "");
  }
}

// The first case also names a drop file of a single line, yet the home directory's message is
// expected, so that directory is checked first. A slash is added to "missing" but not doubled
// after "plain/".
TEST_F(StartupTest, HomeDirectoryThatCannotServeStopsTheDoorBeforeTheLine) {
  std::ofstream(root_ + "plain") << "a file";
  std::ofstream(root_ + "DOOR.SYS") << "COM1:\r\n";
  const struct {
    std::string program_path;
    std::vector<std::string> words;
    std::string stop;
  } cases[] = {
      {root_ + "echoreq",
       {"--home=" + root_ + "missing", root_ + "DOOR.SYS"},
       "ERROR: home directory " + root_ + "missing/ does not exist"},
      {root_ + "echoreq",
       {"--home=" + root_ + "plain/"},
       "ERROR: home directory " + root_ + "plain/ is not a directory"},
      {root_ + "gone/echoreq",
       {},
       "ERROR: home directory " + root_ + "gone/ (the program's own directory) does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop);
    SimMachine machine;
    machine.program_path = c.program_path;
    std::vector<std::string> notices;
    const auto parsed = ParseLinuxOptions(c.words);
    try {
      RunDoor(machine, std::get<LinuxOptions>(parsed),
              [&](const std::string& text) { notices.push_back(text); });
      ADD_FAILURE() << "the door went on";
    } catch (const StartupStop& stop) {
      EXPECT_EQ(stop.report, c.stop);
    }
    // Comparing with a list of one element also proves that the text was reported exactly once.
    EXPECT_EQ(notices, std::vector<std::string>{c.stop});
    const std::string shown = machine.video().RowText(2) + machine.video().RowText(3);
    EXPECT_EQ(shown.substr(0, c.stop.size()), c.stop);
    EXPECT_EQ(machine.line_opens, 0);
    EXPECT_EQ(machine.clock().Elapsed(), 0u);
  }
}

// The door goes on past start-up; each text must reach the screen in turn
// before the sysop's ALT-X ends the call. A text that never comes shows as a
// call ended by inactivity, two minutes later.
constexpr std::uint64_t kWellBeforeInactivity = 18 * 60;

TEST_F(StartupTest, EmptyCommandLineIsTheLocalSysop) {
  std::filesystem::create_directories(root_ + "doors");
  // With no --home the program's directory is the home directory, so it has to exist or start-up
  // would stop.
  machine_.program_path = root_ + "doors/echoreq";
  for (const char* text : {"Sysop", "Local Mode", "180", "  (AVT)"})
    machine_.keyboard().Type("", text);
  machine_.keyboard().PressAlt('x');
  EXPECT_EQ(Run({}), std::nullopt);
  // The limit is 18 * 60 = 1080 ticks, about a minute at some 18.2 ticks a second. Without this
  // check a call ended by inactivity would pass too, since Run gives the same empty result for it.
  EXPECT_LT(machine_.clock().Elapsed(), kWellBeforeInactivity);
  EXPECT_EQ(machine_.sim_line().Sent(), "");  // local mode: nothing on a line
}

// The second case shows --home taking precedence over the program's directory. The third has no
// --home, so /usr/local/bin must exist where the test runs.
TEST_F(StartupTest, HomeDirectoryAndEmulationOptions) {
  std::filesystem::create_directories(root_ + "doors");
  std::ofstream(root_ + "doors/Echoreq.hlp") << "HELP FROM THE HOME DIRECTORY\r\n";
  const struct {
    std::string program_path;
    std::vector<std::string> words;
    const char* shown;
  } cases[] = {
      {root_ + "doors/echoreq", {}, "HELP FROM THE HOME DIRECTORY"},
      {"/usr/local/bin/echoreq", {"--home=" + root_ + "doors"}, "HELP FROM THE HOME DIRECTORY"},
      {"/usr/local/bin/echoreq", {"--emulation=ascii"}, "(ASCII)"},
  };
  for (const auto& c : cases) {
    SimMachine machine;
    machine.program_path = c.program_path;
    machine.keyboard().Type("", c.shown);
    machine.keyboard().PressAlt('x');
    const auto parsed = ParseLinuxOptions(c.words);
    // DoorExit alone does not prove that the text appeared, because inactivity ends a call as
    // well; the time check after it does.
    EXPECT_THROW(RunDoor(machine, std::get<LinuxOptions>(parsed)), DoorExit);
    EXPECT_LT(machine.clock().Elapsed(), kWellBeforeInactivity) << c.shown;
  }
}

// --charset decides over ECHOREQ_CHARSET, which decides over finding out.
TEST_F(StartupTest, CharsetFromTheOptionOrTheEnvironment) {
  std::ofstream(root_ + "DOOR.SYS") << "COM1:\r\n38400\r\n8\r\n1\r\nN\r\nY\r\nY\r\nY\r\n"
                                       "Springfield\r\nJOHN CALLER\r\n555\r\n555\r\n\r\n1\r\n20\r\n"
                                       "10\r\n01/01/99\r\n3600\r\n60\r\nGR\r\n";
  // A valid environment value stops the question, in capitals too. The unknown latin1 is reported
  // and the door asks after all; --charset=auto sets even a valid value aside.
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> environment;
    bool asked;
    bool reported;  // a wrong ECHOREQ_CHARSET is the sysop's to see
  } cases[] = {
      {{}, {}, true, false},
      {{}, {"ECHOREQ_CHARSET=cp437"}, false, false},
      {{}, {"ECHOREQ_CHARSET=UTF-8"}, false, false},
      {{}, {"ECHOREQ_CHARSET=latin1"}, true, true},
      {{"--charset=auto"}, {"ECHOREQ_CHARSET=cp437"}, true, false},
      {{"--charset=cp437"}, {"ECHOREQ_CHARSET=utf-8"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.options.size() << " " << c.environment.size());
    SimMachine machine;
    machine.program_path = root_ + "echoreq";
    machine.environment = c.environment;
    machine.sim_line().DropCarrier("Exit to BBS");
    std::vector<std::string> words = c.options;
    words.push_back(root_ + "DOOR.SYS");
    const auto parsed = ParseLinuxOptions(words);
    ASSERT_TRUE(std::holds_alternative<LinuxOptions>(parsed));
    EXPECT_THROW(RunDoor(machine, std::get<LinuxOptions>(parsed)), DoorExit);
    // ESC [6n asks a terminal for its cursor position; its presence among the sent bytes is taken
    // as the sign that the door tried to find out the character set.
    EXPECT_EQ(machine.sim_line().Sent().find("\x1b[6n") != std::string::npos, c.asked);
    // Only the first report is examined, and the emptiness test must come before it because
    // element 0 of an empty vector may not be read.
    EXPECT_EQ(!machine.sysop_reports.empty() &&
                  machine.sysop_reports[0].find("ECHOREQ_CHARSET") != std::string::npos,
              c.reported);
  }
}

TEST_F(StartupTest, PathBannerThenLocalMode) {
  machine_.keyboard().PressAlt('x', "Sysop");
  std::optional<std::string> stop;
  bool banner_shown = false;
  // The call that follows may draw over the banner before Run returns, so row 3 is read from
  // inside the clock's delays, while the banner is still waiting.
  machine_.clock().on_delay = [&](int) {
    if (machine_.video().RowText(3).starts_with(" * YOU MUST USE THE   /PTH   COMMAND LINE "
                                                "ARGUEMENT * "))
      banner_shown = true;
  };
  stop = Run({"/HSK1"});
  // The hook holds a reference to the local banner_shown, while machine_ outlives this function,
  // so it is removed before that variable goes.
  machine_.clock().on_delay = nullptr;
  EXPECT_EQ(stop, std::nullopt);
  EXPECT_TRUE(banner_shown);
  // At least, not exactly, 73 ticks: the time of the local call is added to the banner's wait.
  EXPECT_GE(machine_.clock().Elapsed(), 73u);
  EXPECT_EQ(machine_.sim_line().Sent(), "");
}

TEST_F(StartupTest, EveryStartUpTextIsReportedAsItIsShownBeforeItsWait) {
  const struct {
    std::vector<std::string> words;
    std::string text;
  } cases[] = {
      {{"/HSK9", "/PTHD.SYS"}, " * INVALID HANDSHAKE COMMAND LINE ARGUEMENT * "},
      {{"/IRQ16", "/PTHD.SYS"}, " * INVALID INTERRUPT COMMAND LINE ARGUEMENT * "},
      // The door goes on in local mode after this one.
      {{"/HSK1"}, " * YOU MUST USE THE   /PTH   COMMAND LINE ARGUEMENT * "},
      {{root_ + "MISSING.SYS"}, "not found or BBS type not recognized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SimMachine machine;
    machine.program_path = root_ + "echoreq";
    // Needed for the /HSK1 case, which goes on into a call that something has to end.
    machine.keyboard().PressAlt('x', "Sysop");
    std::vector<std::pair<std::string, std::uint64_t>> notices;
    const auto parsed = ParseLinuxOptions(c.words);
    try {
      RunDoor(machine, std::get<LinuxOptions>(parsed), [&](const std::string& text) {
        // The time is taken inside the callback. A report made only after a banner's wait would
        // show 73 here instead of 0.
        notices.emplace_back(text, machine.clock().Elapsed());
      });
    } catch (const StartupStop&) {
    } catch (const DoorExit&) {
    }
    // Fatal, because the next lines read element 0; a failure here also leaves the remaining cases
    // unrun.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].first.find(c.text), std::string::npos) << notices[0].first;
    EXPECT_EQ(notices[0].second, 0u);
  }
}

}  // namespace
}  // namespace echoreq
