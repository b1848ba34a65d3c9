/*
 * Checks what the door settles before a call begins: the drop file path and switches on its
 * command line, the options for Linux, the home directory and the timed pause for a banner.
 * ParseLinuxOptions takes out the words it knows and joins the rest into a tail, the same form of
 * text that ParseCommandLine reads. The parsers are run over tables of input and expected result,
 * while the pause is measured in the elapsed ticks of a SimClock.
 */
#include "session/startup.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/errors.h"
#include "platform/sim_machine.h"

namespace echoreq {
namespace {

// A line without a switch is a path as a whole and leaves the mode at 0; with one, the mode is 1
// and the path comes from /PTH alone. That path ends three characters after its first dot, so
// "/home/bbs/.door/DOOR.SYS" is cut to "/home/bbs/.doo". Without a dot the count runs from the
// start, and "C:\BBS" gives "C:\".
TEST(CommandLine, SwitchRulesAndPaths) {
  const struct {
    std::string tail;
    // With no switch given, handshake is 2 and irq is 0. A switch without a readable number
    // differs for the handshake: "/HSKX" gives 0, not 2. For the interrupt, 15 is accepted while
    // 16 and -1 are refused.
    std::int16_t comms_mode, handshake, irq;
    // The same path twice: path in capitals, open_path in the case that was typed, since file
    // names on Linux are case sensitive.
    std::string path, open_path;
    Banner banner;
  } cases[] = {
      {"", 0, 2, 0, "", "", Banner::kNone},
      {"C:\\BBS\\CALLINFO.BBS", 0, 2, 0, "C:\\BBS\\CALLINFO.BBS", "C:\\BBS\\CALLINFO.BBS",
       Banner::kNone},
      // A Linux path holds "/" but no switch: the whole line is the path.
      {"/bbs/node1/DOOR.SYS", 0, 2, 0, "/BBS/NODE1/DOOR.SYS", "/bbs/node1/DOOR.SYS", Banner::kNone},
      {"  /bbs/node1/door.sys  ", 0, 2, 0, "/BBS/NODE1/DOOR.SYS  ", "/bbs/node1/door.sys  ",
       Banner::kNone},  // leading blanks go, trailing ones stay
      {"C:\\BBS\\DOOR.SYS\rjunk", 0, 2, 0, "C:\\BBS\\DOOR.SYS", "C:\\BBS\\DOOR.SYS", Banner::kNone},
      {"/PTH/bbs/node1/DOOR.SYS /HSK1", 1, 1, 0, "/BBS/NODE1/DOOR.SYS", "/bbs/node1/DOOR.SYS",
       Banner::kNone},
      {"/PTHC:\\BBS\\DORINFO1.DEF/HSK1", 1, 1, 0, "C:\\BBS\\DORINFO1.DEF", "C:\\BBS\\DORINFO1.DEF",
       Banner::kNone},
      {"/PTHC:\\PCB\\PCBOARD.SYS /HSK1", 1, 1, 0, "C:\\PCB\\PCBOARD.SYS", "C:\\PCB\\PCBOARD.SYS",
       Banner::kNone},
      {"/pthc:\\bbs\\door.sys /hsk3 /irq5", 1, 3, 5, "C:\\BBS\\DOOR.SYS", "c:\\bbs\\door.sys",
       Banner::kNone},  // small letters act as capitals
      {"/PTH C:\\BBS\\DOOR.SYS", 1, 2, 0, " C:\\BBS\\DOOR.SYS", " C:\\BBS\\DOOR.SYS",
       Banner::kNone},
      {"/PTH/home/bbs/.door/DOOR.SYS", 1, 2, 0, "/HOME/BBS/.DOO", "/home/bbs/.doo", Banner::kNone},
      {"/PTHC:\\BBS", 1, 2, 0, "C:\\", "C:\\", Banner::kNone},  // no ".": three characters
      {"/PTHX.S", 1, 2, 0, "X.S", "X.S", Banner::kNone},
      {"/HSKX /PTHD.SYS", 1, 0, 0, "D.SYS", "D.SYS", Banner::kNone},
      {"/PTHD.SYS /HSK", 1, 0, 0, "D.SYS", "D.SYS", Banner::kNone},
      {"/HSK0/PTHD.SYS", 1, 0, 0, "D.SYS", "D.SYS", Banner::kNone},
      {"/HSK9 /PTHD.SYS", 1, 2, 0, "", "", Banner::kHandshake},
      {"/HSK9 /IRQ99 /PTHD.SYS", 1, 2, 0, "", "", Banner::kHandshake},  // handshake first
      {"/IRQ16 /PTHD.SYS", 1, 2, 0, "", "", Banner::kInterrupt},
      {"/IRQ-1 /PTHD.SYS", 1, 2, 0, "", "", Banner::kInterrupt},
      {"/IRQ5 /PTHD.SYS", 1, 2, 5, "D.SYS", "D.SYS", Banner::kNone},
      {"/IRQ4/PTHD.SYS", 1, 2, 4, "D.SYS", "D.SYS", Banner::kNone},
      {"/IRQ4 /PTHD.SYS", 1, 2, 4, "D.SYS", "D.SYS", Banner::kNone},
      {"/IRQ10/PTHD.SYS", 1, 2, 10, "D.SYS", "D.SYS", Banner::kNone},
      {"/IRQ15/PTHD.SYS", 1, 2, 15, "D.SYS", "D.SYS", Banner::kNone},
      {"/IRQ 7/PTHD.SYS", 1, 2, 7, "D.SYS", "D.SYS", Banner::kNone},
      {"/IRQX7/PTHD.SYS", 1, 2, 0, "D.SYS", "D.SYS", Banner::kNone},
      {"/PTHD.SYS /IRQ", 1, 2, 0, "D.SYS", "D.SYS", Banner::kNone},
      {"/HSK1", 1, 1, 0, "", "", Banner::kPath},
      {"/MMPSOMETHING", 1, 2, 0, "", "", Banner::kPath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("tail \"" + c.tail + "\"");
    const CommandLine line = ParseCommandLine(c.tail);
    EXPECT_EQ(line.banner, c.banner);
    EXPECT_EQ(line.CommsMode, c.comms_mode);
    // After a refused /HSK or /IRQ the remaining columns are not compared. A kPath row does go on:
    // "/HSK1" alone must still report handshake 1, with both paths empty.
    if (c.banner == Banner::kHandshake || c.banner == Banner::kInterrupt) continue;
    EXPECT_EQ(line.Handshake, static_cast<Handshake>(c.handshake));
    EXPECT_EQ(line.Irq, c.irq);
    EXPECT_EQ(line.DropFilePath, c.path);
    EXPECT_EQ(line.DropFileOpenPath, c.open_path);
  }
}

// Options may stand anywhere among the door's own words. Words with a single slash keep their
// order and are joined by one blank.
TEST(LinuxOptions, OptionsComeOutAndTheRestIsTheTail) {
  const auto parsed =
      ParseLinuxOptions({"--home=/bbs/doors/echoreq", "/PTH/bbs/node1/door.sys", "--telnet",
                         "/HSK1", "--line=socket:7", "--console=/dev/pts/3", "--emulation=ANSI"});
  // The message after << is evaluated only when the assertion fails, so std::get for the string
  // cannot throw on a good result.
  ASSERT_TRUE(std::holds_alternative<LinuxOptions>(parsed)) << std::get<std::string>(parsed);
  const LinuxOptions& options = std::get<LinuxOptions>(parsed);
  EXPECT_EQ(options.tail, "/PTH/bbs/node1/door.sys /HSK1");
  EXPECT_EQ(options.home, "/bbs/doors/echoreq");
  EXPECT_EQ(options.console, "/dev/pts/3");
  EXPECT_TRUE(options.line.telnet);
  EXPECT_EQ(options.line.line, LineRequest::Kind{LineRequest::Socket{7}});
  EXPECT_EQ(options.line.emulation, Emulation::kAnsi);
  EXPECT_FALSE(options.help);

  const struct {
    std::vector<std::string> words;
    bool help, version;
    // An empty optional means that the option was not given, which differs from a chosen default;
    // rows without --line or --emulation check that nothing is filled in.
    std::optional<LineRequest::Kind> line;
    std::optional<Emulation> emulation;
  } good[] = {
      {{"--help"}, true, false, {}, {}},
      {{"-h"}, true, false, {}, {}},
      {{"--version"}, false, true, {}, {}},
      {{"--line=local"}, false, false, LineRequest::Local{}, {}},
      {{"--line=stdio"}, false, false, LineRequest::Stdio{}, {}},
      {{"--line=socket:0"}, false, false, LineRequest::Socket{0}, {}},
      {{"--line=/dev/ttyS1"}, false, false, LineRequest::Serial{.device = "/dev/ttyS1"}, {}},
      {{"--line=connect:127.0.0.1:2323"},
       false,
       false,
       LineRequest::Connect{"127.0.0.1", 2323},
       {}},
      {{"--line=connect:bbs.example:23"},
       false,
       false,
       LineRequest::Connect{"bbs.example", 23},
       {}},
      {{"--line=connect:[::1]:65535"}, false, false, LineRequest::Connect{"::1", 65535}, {}},
      {{"--emulation=ascii"}, false, false, {}, Emulation::kAscii},
      {{"--emulation=avatar"}, false, false, {}, Emulation::kAvatar},
  };
  for (const auto& c : good) {
    const auto result = ParseLinuxOptions(c.words);
    // ASSERT leaves the whole test, not just this row, because the std::get below would throw on
    // an error string.
    ASSERT_TRUE(std::holds_alternative<LinuxOptions>(result)) << c.words[0];
    const LinuxOptions& o = std::get<LinuxOptions>(result);
    EXPECT_EQ(o.help, c.help);
    EXPECT_EQ(o.version, c.version);
    EXPECT_EQ(o.line.line, c.line);
    EXPECT_EQ(o.line.emulation, c.emulation);
  }
}

// A wrong word gives a message in place of the options. Ports run from 1 to 65535, so 0 and 65536
// both fail, and an IPv6 host without brackets is refused because its colons cannot be told from
// the one before the port.
TEST(LinuxOptions, WrongOptionsAndValuesAreNamed) {
  const struct {
    std::string word;
    std::string message_part;
  } bad[] = {
      {"--bogus", "unknown option --bogus"},
      {"--", "unknown option --"},
      {"--home", "--home needs a directory"},
      {"--home=", "--home needs a directory"},
      {"--console", "--console needs a terminal device"},
      {"--line=tcp", "\"tcp\""},
      {"--line=socket:", "--line must be"},
      {"--line=socket:x", "--line must be"},
      {"--line=socket:-1", "--line must be"},
      {"--line=connect:", "--line must be"},
      {"--line=connect:bbs.example", "--line must be"},
      {"--line=connect::23", "--line must be"},
      {"--line=connect:bbs.example:", "--line must be"},
      {"--line=connect:bbs.example:0", "--line must be"},
      {"--line=connect:bbs.example:65536", "--line must be"},
      {"--line=connect:bbs.example:23x", "--line must be"},
      {"--line=connect:::1:23", "--line must be"},
      {"--line=", "--line must be"},
      {"--emulation=rip", "--emulation must be ascii, ansi or avatar, not \"rip\""},
      {"--emulation", "--emulation must be"},
      {"--telnet=yes", "--telnet takes no value"},
      {"--help=me", "--help takes no value"},
  };
  for (const auto& c : bad) {
    // The valid word in front shows that an error is still reported when part of the tail has
    // already been collected.
    const auto result = ParseLinuxOptions({"DOOR.SYS", c.word});
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.word;
    // Only a part of the message is compared, so its other wording may change without touching the
    // table.
    EXPECT_NE(std::get<std::string>(result).find(c.message_part), std::string::npos)
        << c.word << ": " << std::get<std::string>(result);
  }
}

// The result keeps its last slash, so a file name can be appended as it is. A program path without
// a slash gives an empty string, which leaves such a name relative to the current directory.
TEST(HomeDirectory, DirectoryOfTheProgramPath) {
  EXPECT_EQ(HomeDirectoryOf("/bbs/doors/echoreq"), "/bbs/doors/");
  EXPECT_EQ(HomeDirectoryOf("./echoreq"), "./");
  EXPECT_EQ(HomeDirectoryOf("/echoreq"), "/");
  EXPECT_EQ(HomeDirectoryOf("echoreq"), "");
  EXPECT_EQ(HomeDirectoryOf(""), "");
}

TEST(BannerWait, AboutFourSecondsAlsoAcrossMidnight) {
  // One second is about 18.2 ticks; the wait ends when the clock has passed
  // the rounded start second by more than 4 seconds.
  const struct {
    LocalDateTime start;
    int offset_ticks;  // moves the start within its second
    // Ticks spent inside BannerWait alone. With an offset of 9 the wait is 64, and 9 + 64 = 73 is
    // the same end point as in the first row; with 10 the start counts as the next second, and 10
    // + 82 = 92 ticks is just over 5 seconds.
    std::uint64_t ticks;
  } cases[] = {
      {{2026, 12, 23, 12, 0, 0}, 0, 73},   // 4.01 s
      {{2026, 12, 23, 12, 0, 0}, 9, 64},   // 0.49 s in: rounds down, 3.5 s
      {{2026, 12, 23, 12, 0, 0}, 10, 82},  // 0.55 s in: rounds up, 4.5 s
      {{2026, 12, 23, 23, 59, 58}, 0, 73},
      {{2026, 12, 23, 23, 59, 59}, 10, 81},  // rounds up to midnight itself
  };
  for (const auto& c : cases) {
    // Each row has a clock of its own, so no row starts at a tick left over from the one before.
    SimClock clock(c.start);
    clock.Advance(static_cast<std::uint64_t>(c.offset_ticks));
    // Read after the offset has been applied; otherwise the offset would be counted as part of the
    // wait.
    const std::uint64_t before = clock.Elapsed();
    BannerWait(clock);
    EXPECT_EQ(clock.Elapsed() - before, c.ticks)
        << c.start.hour << ":" << c.start.minute << ":" << c.start.second << " +" << c.offset_ticks;
  }
}

}  // namespace
}  // namespace echoreq
