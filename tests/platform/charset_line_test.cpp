// The line in the caller's character set: translated both ways for UTF-8,
// as it is for code page 437.
#include "platform/charset_line.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sim_machine.h"

namespace echoreq {
namespace {

TEST(CharsetLine, TranslatesBothWaysOnlyForUtf8) {
  SimMachine machine;
  CharsetLine line(machine.OpenLine(LineRequest{LineRequest::Stdio{}}));
  SimLine& sim = machine.sim_line();

  line.Send("\xc4\xb3");
  EXPECT_EQ(sim.Sent(), "\xc4\xb3");  // code page 437 passes as it is
  sim.ClearSent();
  line.SetCharset(Charset::kUtf8);
  line.Send("\xc4\r\n");
  EXPECT_EQ(sim.Sent(), "\xe2\x94\x80\r\n");  // U+2500

  // Keys read during the terminal query come first, then the new ones.
  sim.Script("\xc3\xa9z");    // U+00E9, then "z"
  line.PutBack("x\xc3\xbc");  // "x", U+00FC
  std::string keys;
  while (line.CharsWaiting()) keys.push_back(static_cast<char>(line.Read()));
  EXPECT_EQ(keys, "x\x81\x82z");
  EXPECT_EQ(line.Read(), -1);

  sim.Script("\xe2\x94");  // half a character, then a flush
  EXPECT_FALSE(line.CharsWaiting());
  line.FlushInput();
  sim.Script("\x80q");
  EXPECT_EQ(line.Read(), 'q');
}

TEST(CharsetLine, ReportsStillOwedAreTakenOutHoweverLateTheyCome) {
  SimMachine machine;
  CharsetLine line(machine.OpenLine(LineRequest{LineRequest::Stdio{}}));
  SimLine& sim = machine.sim_line();
  const auto keys = [&line] {
    std::string got;
    while (line.CharsWaiting()) got.push_back(static_cast<char>(line.Read()));
    return got;
  };

  // Two reports owed, the second split across reads; keys around them, a
  // cursor key among them.
  line.AwaitReports(CursorReportFilter(2), machine.clock());
  sim.Script("a\x1b[4;1Rb\x1b[A\x1b[4;");
  EXPECT_EQ(keys(), "ab\x1b[A");
  machine.clock().Advance(5);
  sim.Script("2R");
  EXPECT_EQ(keys(), "");
  sim.Script("\x1b[1;1R");
  EXPECT_EQ(keys(), "\x1b[1;1R");  // none owed any more: keys

  // A lone ESC while one is owed: held back for a while, then a key.
  line.AwaitReports(CursorReportFilter(1), machine.clock());
  sim.Script("\x1b");
  EXPECT_EQ(keys(), "");
  machine.clock().Advance(kBegunReportTicks - 1);
  EXPECT_EQ(keys(), "");
  machine.clock().Advance(1);
  EXPECT_EQ(keys(), "\x1b");

  // A flush between the halves of a report leaves its rest known for one.
  sim.Script("\x1b[12");
  line.FlushInput();
  sim.Script(";80Rz");
  EXPECT_EQ(keys(), "z");
}

TEST(CharsetLine, Cp437KeysTakeAUtf8CallersSequences) {
  SimMachine machine;
  CharsetLine line(machine.OpenLine(LineRequest{LineRequest::Stdio{}}));
  SimLine& sim = machine.sim_line();
  const auto keys = [&line] {
    std::string read;
    while (line.CharsWaiting()) read.push_back(static_cast<char>(line.Read()));
    return read;
  };
  // Before the character set is known (the terminal query), bytes as they come.
  sim.Script("\xc3\xa9");
  EXPECT_EQ(keys(), "\xc3\xa9");
  line.SetCharset(Charset::kCp437);
  // A UTF-8 caller's "e" with acute, as a host hands it on in one piece.
  sim.Script("caf\xc3\xa9\r");
  EXPECT_EQ(keys(), "caf\x82\r");
  // A lead byte that nothing follows is a code page 437 key after all.
  sim.Script("\xc3");
  EXPECT_EQ(keys(), "\xc3");
  // The door's output is not translated.
  line.Send("\xc4");
  EXPECT_EQ(sim.Sent(), "\xc4");
}

}  // namespace
}  // namespace echoreq
