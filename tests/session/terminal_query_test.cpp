// Asking the caller's terminal whether it speaks UTF-8: the two cursor
// position questions around one UTF-8 character, what the answers mean, and
// how long the door waits for them on each kind of link.
#include "session/terminal_query.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/sim_machine.h"

namespace echoreq {
namespace {

const std::string kQuestion = "\x1b[6n";

// ESC [ row ; column R, as a terminal answers ESC [6n.
std::string Report(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "R";
}

struct Probe {
  SimMachine machine;
  Probe() { machine.SetLine(machine.OpenLine(LineRequest{LineRequest::Stdio{}})); }
  SimLine& line() { return machine.sim_line(); }
  TerminalAnswer Ask() { return QueryTerminalCharset(machine, machine.line()); }
};

TEST(TerminalQuery, TheColumnsTheCharacterTookTellTheCharset) {
  const struct {
    const char* what;
    std::string answer;  // what the terminal sends once asked
    Charset charset;
    std::string keys;
  } cases[] = {
      {"UTF-8: one column", Report(4, 1) + Report(4, 2), Charset::kUtf8, ""},
      {"code page 437 or ISO 8859-1: two columns", Report(4, 1) + Report(4, 3), Charset::kCp437,
       ""},
      {"code page 437 that shows nothing", Report(7, 10) + Report(7, 10), Charset::kCp437, ""},
      {"another row: no telling", Report(4, 80) + Report(5, 1), Charset::kCp437, ""},
      {"only the first answer", Report(4, 1), Charset::kCp437, ""},
      {"no answer", "", Charset::kCp437, ""},
      {"garbage", "\x1b[4;xR", Charset::kCp437, "\x1b[4;xR"},
      {"a key before the answers", "2" + Report(4, 1) + Report(4, 2), Charset::kUtf8, "2"},
      {"a cursor key between them", Report(4, 1) + "\x1b[B" + Report(4, 2), Charset::kUtf8,
       "\x1b[B"},
      {"a lone ESC and a key after", Report(1, 1) + "\x1bq" + Report(1, 2), Charset::kUtf8,
       "\x1bq"},
      // The largest int: read with a bound, never one more than it.
      {"huge columns", Report(1, 2147483647) + Report(1, 2147483647), Charset::kCp437, ""},
      {"huge numbers of any length", "\x1b[99999999999;1R\x1b[99999999999;2R", Charset::kUtf8, ""},
      {"a third report is keys", Report(4, 1) + Report(4, 2) + Report(9, 9), Charset::kUtf8,
       Report(9, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Probe probe;
    if (!c.answer.empty()) probe.line().Script(c.answer, kQuestion, 1);
    const TerminalAnswer answer = probe.Ask();
    EXPECT_EQ(answer.charset, c.charset);
    EXPECT_EQ(answer.keys, c.keys);
    // The question, from column 1, with U+00E9 in UTF-8; then the row erased.
    EXPECT_EQ(probe.line().Sent(), "\r\x1b[6n\xc3\xa9\x1b[6n\r\x1b[K");
  }
}

TEST(TerminalQuery, WaitsAsLongAsTheLinkNeedsWithinABound) {
  const struct {
    const char* what;
    std::optional<int> round_trip_ms;  // measured by the line, if it measures (-1: never)
    int measured_at = 0;               // ticks after the question
    int elapsed;                       // the wait for a terminal that never answers
  } cases[] = {
      {"no telling (the standard streams): as on a local link", {}, 0, kTerminalQueryTicks},
      {"telnet on a fast link", 3, 0, kTerminalQueryTicks},
      {"telnet, 550 ms: the round trip more", 550, 10, 10 + kTerminalQueryTicks},
      {"telnet, 5 s: the bound", 5000, 50, kTerminalQueryLongestTicks},
      {"telnet that never answers its negotiation: the bound", -1, 0, kTerminalQueryLongestTicks},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Probe probe;
    if (c.round_trip_ms && *c.round_trip_ms < 0) {
      probe.line().MeasureRoundTrip(0, "never sent");  // pending throughout
    } else if (c.round_trip_ms) {
      probe.line().MeasureRoundTrip(*c.round_trip_ms, kQuestion, c.measured_at);
    }
    probe.Ask();
    EXPECT_EQ(probe.machine.clock().Elapsed(), static_cast<std::uint64_t>(c.elapsed));
  }
}

TEST(TerminalQuery, ASlowUtf8TerminalIsFoundAndTheWaitEndsWithItsAnswers) {
  // A round trip of 550 ms (10 ticks), learnt at its end; the answers 6
  // ticks later, split across reads.
  Probe probe;
  probe.line().MeasureRoundTrip(550, kQuestion, 10);
  probe.line().Script("\x1b[4;1R\x1b[", "", 6);
  probe.line().Script("4;2R");
  const TerminalAnswer answer = probe.Ask();
  EXPECT_EQ(answer.charset, Charset::kUtf8);
  EXPECT_EQ(answer.keys, "");
  EXPECT_EQ(probe.machine.clock().Elapsed(), 16u);

  Probe quick;
  quick.line().Script(Report(1, 1) + Report(1, 2), kQuestion);
  quick.Ask();
  EXPECT_EQ(quick.machine.clock().Elapsed(), 0u);  // both answers there: no wait at all
}

TEST(TerminalQuery, WhatComesTooLateIsLeftForTheLine) {
  // Half of the second answer within the wait: the rest of it, and nothing
  // else, is still owed.
  Probe probe;
  probe.line().Script("k" + Report(4, 1) + "\x1b[4;", kQuestion, 2);
  const TerminalAnswer answer = probe.Ask();
  EXPECT_EQ(answer.charset, Charset::kCp437);
  EXPECT_EQ(answer.keys, "k");
  EXPECT_EQ(answer.late.Owed(), 1);
  EXPECT_TRUE(answer.late.Begun());
}

TEST(TerminalQuery, AHangUpEndsTheWait) {
  Probe probe;
  probe.line().DropCarrier(kQuestion);
  EXPECT_EQ(probe.Ask().charset, Charset::kCp437);
  EXPECT_EQ(probe.machine.clock().Elapsed(), 0u);
}

}  // namespace
}  // namespace echoreq
