// Asking the caller's terminal whether it speaks UTF-8: the two cursor
// position questions around one UTF-8 character, and what the answers mean.
#include "session/terminal_query.h"

#include <gtest/gtest.h>

#include "platform/sim_machine.h"

namespace echoreq {
namespace {

// ESC [ row ; column R, as a terminal answers ESC [6n.
std::string Report(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "R";
}

TEST(TerminalQuery, TheColumnsTheCharacterTookTellTheCharset) {
  const struct {
    const char* what;
    std::string answer;  // what the terminal sends once asked
    Charset charset;
    std::string keys;
  } cases[] = {
      {"UTF-8: one column", Report(4, 1) + Report(4, 2), Charset::kUtf8, ""},
      {"code page 437: three columns", Report(4, 1) + Report(4, 4), Charset::kCp437, ""},
      {"code page 437 that shows two", Report(7, 10) + Report(7, 12), Charset::kCp437, ""},
      {"another row: no telling", Report(4, 80) + Report(5, 1), Charset::kCp437, ""},
      {"only the first answer", Report(4, 1), Charset::kCp437, ""},
      {"no answer", "", Charset::kCp437, ""},
      {"garbage", "\x1b[4;xR", Charset::kCp437, "\x1b[4;xR"},
      {"a key before the answers", "2" + Report(4, 1) + Report(4, 2), Charset::kUtf8, "2"},
      {"a cursor key between them", Report(4, 1) + "\x1b[B" + Report(4, 2), Charset::kUtf8,
       "\x1b[B"},
      {"a lone ESC and a key after", Report(1, 1) + "\x1bq" + Report(1, 2), Charset::kUtf8,
       "\x1bq"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimMachine machine;
    machine.SetLine(machine.OpenLine(LineRequest{LineRequest::Stdio{}}));
    if (!c.answer.empty()) machine.sim_line().Script(c.answer, "\x1b[6n", 1);
    const TerminalAnswer answer = QueryTerminalCharset(machine, machine.line());
    EXPECT_EQ(answer.charset, c.charset);
    EXPECT_EQ(answer.keys, c.keys);
    // The question, from column 1, with U+2500 in UTF-8; then the row erased.
    const std::string sent = machine.sim_line().Sent();
    EXPECT_EQ(sent, std::string("\r\x1b[6n") + '\xe2' + '\x94' + '\x80' + "\x1b[6n\r\x1b[K");
  }
}

TEST(TerminalQuery, WaitsLessThanHalfASecondForATerminalThatNeverAnswers) {
  SimMachine machine;
  machine.SetLine(machine.OpenLine(LineRequest{LineRequest::Stdio{}}));
  QueryTerminalCharset(machine, machine.line());
  // 8 ticks of about 55 ms.
  EXPECT_EQ(machine.clock().Elapsed(), 8u);

  SimMachine quick;
  quick.SetLine(quick.OpenLine(LineRequest{LineRequest::Stdio{}}));
  quick.sim_line().Script(Report(1, 1) + Report(1, 2), "\x1b[6n");
  QueryTerminalCharset(quick, quick.line());
  EXPECT_EQ(quick.clock().Elapsed(), 0u);  // both answers there: no wait at all
}

TEST(TerminalQuery, AHangUpEndsTheWait) {
  SimMachine machine;
  machine.SetLine(machine.OpenLine(LineRequest{LineRequest::Stdio{}}));
  machine.sim_line().DropCarrier("\x1b[6n");
  EXPECT_EQ(QueryTerminalCharset(machine, machine.line()).charset, Charset::kCp437);
  EXPECT_EQ(machine.clock().Elapsed(), 0u);
}

}  // namespace
}  // namespace echoreq
