// The terminal's cursor position reports picked out of a caller's bytes.
#include "protocol/cursor_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace echoreq {
namespace {

// Each row gives the number of reports owed, then what must come out: positions in answers, bytes
// that belong to no report in keys, in their order. With one report owed, "\x1b[4;1R\x1b[4;2R"
// yields {4, 1} and settles the debt, so the second report passes to keys whole.
TEST(CursorReportFilter, TakesOutTheReportsOwedAndNothingElse) {
  const struct {
    const char* what;
    std::string bytes;
    int expected;
    std::vector<CursorPosition> answers;
    std::string keys;
    bool begun;
  } cases[] = {
      {"two reports", "\x1b[4;1R\x1b[4;2R", 2, {{4, 1}, {4, 2}}, "", false},
      {"keys around them", "a\x1b[4;1Rb", 1, {{4, 1}}, "ab", false},
      {"only as many as owed", "\x1b[4;1R\x1b[4;2R", 1, {{4, 1}}, "\x1b[4;2R", false},
      {"none owed: ESC is a key at once", "\x1b", 0, {}, "\x1b", false},
      {"half a report is held", "\x1b[4;", 1, {}, "", true},
      {"ESC ESC: the second may begin one", "\x1b\x1b[1;1R", 1, {{1, 1}}, "\x1b", false},
      {"no row", "\x1b[;5R", 1, {}, "\x1b[;5R", false},
      {"no column", "\x1b[5;R", 1, {}, "\x1b[5;R", false},
      {"a cursor key", "\x1b[A", 1, {}, "\x1b[A", false},
      {"numbers beyond the bound", "\x1b[1;2147483647R", 1, {{1, kLargestPosition}}, "", false},
      {"longer than any report",
       "\x1b[" + std::string(30, '1'),
       1,
       {},
       "\x1b[" + std::string(30, '1'),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Byte by byte: a report may come across reads.
    CursorReportFilter filter(c.expected);
    std::string keys;
    for (char b : c.bytes) filter.Feed(b, keys);
    EXPECT_EQ(filter.answers(), c.answers);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(filter.Begun(), c.begun);
    // Comes after the comparisons because it takes keys as well and may change them. For the half
    // report "\x1b[4;" it must turn Begun from true to false; for the other rows Begun must simply
    // stay false.
    filter.GiveUp(keys);
    EXPECT_FALSE(filter.Begun());
  }
}

}  // namespace
}  // namespace echoreq
