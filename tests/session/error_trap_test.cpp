/*
 * Drives the door's error report on a simulated machine and compares what reaches the caller's
 * line, the screen, the ECHOREQ.ERR log and the sysop's reports. The report tests build a
 * TrapBench, which opens a session and then puts a door on top of it, because the report writes
 * through that open call. The call is expected to end by a DoorExit, which the bench turns into a
 * plain true. The failure's number and line are expected in all these places, its text only in the
 * log and the sysop's reports. The log line's own format is compared separately, without a bench.
 */
#include "session/error_trap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "requests/sim_call.h"

namespace echoreq {
namespace {

TEST(ErrorLogLine, NumbersHaveABlankOnEachSide) {
  struct Case {
    int number;
    std::int64_t line;
    LocalDateTime when;
    const char* text;
  } cases[] = {
      {53,
       0,
       {1996, 3, 5, 14, 7, 9},
       "ECHOREQ.EXE ERROR  53  AT LINE  0  ON 03-05-1996 AT 14:07:09"},
      {5,
       1234,
       {2026, 12, 31, 0, 0, 0},
       "ECHOREQ.EXE ERROR  5  AT LINE  1234  ON 12-31-2026 AT 00:00:00"},
      {70,
       -3,
       {2001, 10, 9, 23, 59, 58},
       "ECHOREQ.EXE ERROR  70  AT LINE -3  ON 10-09-2001 AT 23:59:58"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorLogLine(c.number, c.line, c.when), c.text);
}

// A call whose line is open, ready for the trap.
struct TrapBench {
  explicit TrapBench(const char* emulation) : call(emulation) {
    DoorConfiguration config = BuildDoorConfiguration(call.caller, 0);
    // The order matters: the door is built from *call.session, so the session has to exist and
    // have its line open before the door is made.
    call.session = std::make_unique<Session>(call.machine);
    call.session->OpenCommunications(config.messages, config.settings, LineSettingsOf(call.caller));
    call.door =
        std::make_unique<Door>(Door{call.machine, *call.session, call.caller, config.colours,
                                    call.home, BuildSeparatorLine(config.colours)});
  }
  // Runs the report; true when it ended through the door's exit.
  bool Report(const DoorError& failure) {
    // Only DoorExit is caught. False means that ErrorReport returned normally, and another
    // exception leaves the bench and fails the test.
    try {
      ErrorReport(*call.door, failure);
    } catch (const DoorExit&) {
      return true;
    }
    return false;
  }
  std::string Log() { return call.ReadFile(call.home + "ECHOREQ.ERR"); }
  SimCall call;
};

TEST(ErrorReport, ReportsOnBothScreensLogsAndEnds) {
  for (const char* emulation : {"0", "1"}) {
    SCOPED_TRACE(emulation);
    TrapBench bench(emulation);
    EXPECT_TRUE(bench.Report(DoorError(error::kDiskFull, "write /bbs/netmail/1.msg")));
    // Only the ANSI caller ("1") gets a colour reset; the plain one ("0") must not receive escape
    // bytes.
    const std::string reset = std::string(emulation) == "0" ? "" : "\x1b[0m";
    const std::string& sent = bench.call.Sent();
    const std::string expected_start =
        "\r\n\r\n\r\n<ERROR><ERROR><ERROR><ERROR><ERROR><ERROR><ERROR>\r\n"
        "Please notify SYSOP: Pgm failure in ECHOREQ.EXE\r\nError 61 in line ";
    const auto at = sent.find(expected_start);
    ASSERT_NE(at, std::string::npos);
    // The line number is not fixed by the test. It is cut out of the sent text up to the next line
    // end, then used to match the screen, the log and the sysop's report, so all of them must
    // agree on it.
    const std::string tail = sent.substr(at + expected_start.size());
    const std::size_t digits = tail.find("\r\n");
    ASSERT_NE(digits, std::string::npos);
    const std::string line = tail.substr(0, digits);
    EXPECT_FALSE(line.empty());
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), ::isdigit)) << line;
    // Two line ends make 4 characters, with the reset between them: 4 in all for the plain caller,
    // 8 for the ANSI one.
    EXPECT_EQ(tail.substr(digits, 4 + reset.size()), "\r\n" + reset + "\r\n");
    EXPECT_TRUE(bench.call.machine.ScreenContains("Error 61 in line " + line));
    // The pause of about two seconds comes before the exit.
    EXPECT_GE(bench.call.machine.clock().Elapsed(), 36u);
    const std::string log = bench.Log();
    // The match stops at "12:0" because the minutes and seconds depend on how long the simulated
    // run took.
    EXPECT_EQ(log.rfind("ECHOREQ.EXE ERROR  61  AT LINE  " + line + "  ON 12-23-2026 AT 12:0", 0),
              0u)
        << log;
    // The line as the DOS door wrote it, then, indented, what failed.
    EXPECT_EQ(log.size(), std::string("ECHOREQ.EXE ERROR  61  AT LINE    ON 12-23-2026 AT "
                                      "12:00:00\r\n")
                                  .size() +
                              line.size() + std::string("    write /bbs/netmail/1.msg\r\n").size());
    EXPECT_TRUE(log.ends_with("\r\n    write /bbs/netmail/1.msg\r\n")) << log;
    // The failure's own text (a path here) is not shown to the caller; the
    // sysop's own line carries it, with the same numbers.
    EXPECT_EQ(sent.find("netmail"), std::string::npos);
    EXPECT_EQ(bench.call.machine.sysop_reports,
              std::vector<std::string>{"error 61 in line " + line + ": write /bbs/netmail/1.msg"});
  }
}

TEST(ErrorReport, ASecondFailureAppendsAndKeepsTheFirst) {
  TrapBench first("0");
  first.call.WriteFile("ECHOREQ.ERR",
                       "ECHOREQ.EXE ERROR  53  AT LINE  0  ON 03-05-1996 AT 14:07:09\r\n");
  EXPECT_TRUE(first.Report(DoorError(error::kPathNotFound, "open")));
  const std::string log = first.Log();
  EXPECT_EQ(log.rfind("ECHOREQ.EXE ERROR  53  AT LINE  0  ON 03-05-1996 AT 14:07:09\r\n", 0), 0u);
  // The leading line end shows that the new entry starts on a line of its own, not at the end of
  // the old one.
  EXPECT_NE(log.find("\r\nECHOREQ.EXE ERROR  76  AT LINE  "), std::string::npos);
  EXPECT_TRUE(log.ends_with("\r\n    open\r\n")) << log;
  // One line is the old entry; the new one adds two, its error line and the indented text.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
}

TEST(ErrorReport, ALogThatCannotBeWrittenStillEndsTheCallOnce) {
  struct Case {
    const char* name;
    int err;
  } cases[] = {{"DiskFull", ENOSPC}, {"ReadOnly", EROFS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrapBench bench("0");
    // The write error is met while a failure is already being reported. It must not start a second
    // report: the caller sees one notice, the line is closed and the log stays empty.
    bench.call.machine.files().FailWrite(1, c.err);
    EXPECT_TRUE(bench.Report(DoorError(error::kFileNotFound, "open")));
    EXPECT_EQ(bench.call.Count("Please notify SYSOP"), 1);
    EXPECT_TRUE(bench.call.machine.sim_line().Closed());
    EXPECT_EQ(bench.Log(), "");
    // The sysop hears of both: the failure, and why it could not be logged.
    const auto& reports = bench.call.machine.sysop_reports;
    // Stops the test here if a report is missing, since both elements are indexed below.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0].starts_with("error 53 in line ")) << reports[0];
    EXPECT_TRUE(
        reports[1].ends_with("write " + bench.call.home + "ECHOREQ.ERR: " + std::strerror(c.err)))
        << reports[1];
  }
}

TEST(ErrorReport, EmptyHomeLogsInTheCurrentDirectory) {
  TrapBench bench("0");
  bench.call.door->home_directory.clear();
  // With a null buffer getcwd allocates the string, hence the free below. The working directory
  // belongs to the whole process, so it is put back before the test ends, or later tests would run
  // in the wrong place.
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(bench.call.root.c_str()), 0);
  EXPECT_TRUE(bench.Report(DoorError(error::kFileNotFound, "open")));
  ASSERT_EQ(chdir(previous), 0);
  free(previous);
  // Log() still reads through call.home, as only the door's copy was cleared. It finds the entry
  // because the report wrote to the directory that was current then.
  EXPECT_NE(bench.Log().find("ECHOREQ.EXE ERROR  53  AT LINE"), std::string::npos);
}

// The failure's text is the sysop's: it reaches the sysop's report and the
// log (its control bytes shown safely), never the caller's screen.
TEST(ErrorReport, TheFailureTextIsForTheSysopOnly) {
  TrapBench bench("1");
  TestNetwork net = bench.call.Network("Fidonet");
  net.password = "HUSH-HUSH";
  bench.call.WriteRecords({net});
  const std::string escape(1, '\x1b');
  EXPECT_TRUE(bench.Report(
      DoorError(error::kBadFileName, "open /bbs/" + escape + "[2J HUSH-HUSH: File name too long")));
  EXPECT_EQ(bench.call.Sent().find("HUSH"), std::string::npos);
  EXPECT_EQ(bench.call.machine.ScreenText().find("HUSH"), std::string::npos);
  // The escape byte is expected as the four characters \x1B; the rest of the text is kept as it
  // was.
  EXPECT_TRUE(bench.Log().ends_with(std::string("    open /bbs/\\") +
                                    "x1B[2J HUSH-HUSH: File name too long\r\n"))
      << bench.Log();
}

}  // namespace
}  // namespace echoreq
