// The tests' caller terminal against the rules it models: bytes in, rows and
// cursor out.
#include "requests/caller_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace echoreq {
namespace {

// One row to check, counted from 1 as CallerScreen::Row counts.
struct RowsExpect {
  int row;
  std::string text;  // without trailing blanks
};

// One stream of bytes with the cursor and rows it must leave behind. Rows that are not listed are
// not compared, so a case about the cursor alone can leave the list empty.
struct ScreenCase {
  const char* name;
  // Decides whether ^V and ^Y start AVATAR codes or show nothing; ANSI sequences work either way.
  bool avatar;
  // Built from literals, which end at the first zero byte. A case that needs a zero, such as a
  // repeat count of 0, has to give the length too.
  std::string bytes;
  int row, column;  // the cursor afterwards
  std::vector<RowsExpect> rows;
  // GoogleTest finds this by the argument's type and prints the name, instead of dumping control
  // bytes into the test's output.
  friend void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }
};

class CallerScreenCases : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(CallerScreenCases, RowsAndCursor) {
  const ScreenCase& c = GetParam();
  CallerScreen screen(c.avatar);
  // The stream goes in whole, and the checks see the state after its last byte.
  screen.Feed(c.bytes);
  for (const RowsExpect& e : c.rows) EXPECT_EQ(screen.Row(e.row), e.text) << "row " << e.row;
  EXPECT_EQ(screen.CursorRow(), c.row);
  EXPECT_EQ(screen.CursorColumn(), c.column);
}

std::string Lines(int from, int to) {
  std::string bytes;
  // Each line ends with a line feed, the last one too. With 25 lines the feed after L25 scrolls
  // the screen: L1 is gone, L25 stands in row 24 and the cursor is in row 25, column 1.
  for (int n = from; n <= to; ++n) bytes += "L" + std::to_string(n) + "\r\n";
  return bytes;
}

// The cases at column 80 guard the delayed wrap. After 80 characters the cursor still reports
// column 80, a further "y" lands in row 2, and a return first cancels the wrap, so that CR LF
// moves down one row and not two. For the tab, column 2 gives 1 / 8 * 8 + 9 = 9, where the "b"
// goes.
INSTANTIATE_TEST_SUITE_P(
    Text, CallerScreenCases,
    ::testing::Values(
        ScreenCase{"PlainText", false, "Hello", 1, 6, {{1, "Hello"}, {2, ""}}},
        ScreenCase{"ReturnAndLineFeed", false, "ab\r\ncd", 2, 3, {{1, "ab"}, {2, "cd"}}},
        ScreenCase{"LineFeedKeepsTheColumn", false, "ab\ncd", 2, 5, {{2, "  cd"}}},
        ScreenCase{"BackspaceSpaceBackspaceErases", false, "abc\b \b", 1, 3, {{1, "ab"}}},
        ScreenCase{"BackspaceStopsAtColumn1", false, "\b\bx", 1, 2, {{1, "x"}}},
        ScreenCase{"TabToTheNextEighth", false, "a\tb", 1, 10, {{1, "a       b"}}},
        ScreenCase{"Column80WrapsOnlyWithTheNextCharacter",
                   false,
                   std::string(80, 'x'),
                   1,
                   80,
                   {{1, std::string(80, 'x')}, {2, ""}}},
        ScreenCase{"TheNextCharacterWraps", false, std::string(80, 'x') + "y", 2, 2, {{2, "y"}}},
        ScreenCase{"ReturnAfterColumn80StaysOnTheRow",
                   false,
                   std::string(80, 'x') + "\r\ny",
                   2,
                   2,
                   {{2, "y"}, {3, ""}}},
        ScreenCase{"LineFeedOnRow25Scrolls",
                   false,
                   Lines(1, 25),
                   25,
                   1,
                   {{1, "L2"}, {24, "L25"}, {25, ""}}},
        ScreenCase{"BellAndOtherControlBytesShowNothing", false, "a\a\x01\x02z", 1, 3, {{1, "az"}}},
        ScreenCase{"FormFeedClearsAndHomes", false, "abc\r\ndef\fx", 1, 2, {{1, "x"}, {2, ""}}}));

// Counts of 0 and missing counts both mean 1, and moves stop at the edges: 40;99 becomes 25;80. In
// UpAndDown the cursor goes from row 5 to 3, writes "a", then goes down to 6 and writes "b" in
// column 2. The "?" of a private sequence lies below 0x40, so the sequence goes on to its final
// "l" and shows nothing.
INSTANTIATE_TEST_SUITE_P(
    Ansi, CallerScreenCases,
    ::testing::Values(
        ScreenCase{"ClearScreenHomes", false, "abc\x1b[5;5H\x1b[2Jx", 1, 2, {{1, "x"}, {5, ""}}},
        ScreenCase{"CursorPosition", false, "\x1b[3;7Hz", 3, 8, {{3, "      z"}}},
        ScreenCase{"CursorPositionDefaultsToHome", false, "abc\x1b[Hz", 1, 2, {{1, "zbc"}}},
        ScreenCase{"CursorPositionZeroIsOne", false, "\x1b[0;0Hz", 1, 2, {{1, "z"}}},
        ScreenCase{"CursorPositionClampsToTheScreen",
                   false,
                   "\x1b[40;99Hz",
                   25,
                   80,
                   {{25, std::string(79, ' ') + "z"}}},
        ScreenCase{"ForwardByTheCount", false, "\x1b[5Cx", 1, 7, {{1, "     x"}}},
        ScreenCase{"ForwardWithoutCountIsOne", false, "\x1b[Cx", 1, 3, {{1, " x"}}},
        ScreenCase{"ForwardByZeroIsOne", false, "\x1b[0Cx", 1, 3, {{1, " x"}}},
        ScreenCase{"ForwardStopsAtColumn80", false, "\x1b[99C", 1, 80, {}},
        ScreenCase{"BackStopsAtColumn1", false, "ab\x1b[9Dx", 1, 2, {{1, "xb"}}},
        ScreenCase{"UpAndDown", false, "\x1b[5;1H\x1b[2Aa\x1b[3Bb", 6, 3, {{3, "a"}, {6, " b"}}},
        ScreenCase{"EraseToEndOfRow", false, "abcdef\x1b[1;3H\x1b[K", 1, 3, {{1, "ab"}}},
        ScreenCase{"ColoursChangeNoCharacter", false, "\x1b[1;33;44mA\x1b[0mB", 1, 3, {{1, "AB"}}},
        ScreenCase{
            "SaveAndRestore", false, "ab\x1b[s\x1b[4;4Hc\x1b[ud", 1, 4, {{1, "abd"}, {4, "   c"}}},
        ScreenCase{"PrivateSequenceIgnored", false, "\x1b[?25lx", 1, 2, {{1, "x"}}}));

// A goto is ^V, ^H, row, column, so the bytes 3 and 10 put "x" in row 3, column 10. CursorMoves
// starts at 5,5, goes up and left to write "x" at 4,4, then down and right from 4,5 to write "y"
// at 5,6. The attribute case splits its literal because "A" is a hex digit and would otherwise be
// read as part of \x1f.
INSTANTIATE_TEST_SUITE_P(
    Avatar, CallerScreenCases,
    ::testing::Values(
        ScreenCase{"GoTo", true, std::string("\x16\x08\x03\x0a") + "x", 3, 11, {{3, "         x"}}},
        // Without AVATAR the same bytes are ^V (nothing), BS, ^C (nothing), LF.
        ScreenCase{"GoToIsNothingForAnAnsiCaller",
                   false,
                   std::string("ab\x16\x08\x03\x0a") + "x",
                   2,
                   3,
                   {{1, "ab"}, {2, " x"}}},
        ScreenCase{"AttributeChangesNoCharacter",
                   true,
                   "\x16\x01\x1f"
                   "A",
                   1,
                   2,
                   {{1, "A"}}},
        ScreenCase{"RepeatCharacter", true, "\x19*\x05", 1, 6, {{1, "*****"}}},
        ScreenCase{"CursorMoves",
                   true,
                   "\x16\x08\x05\x05\x16\x03\x16\x05x\x16\x04\x16\x06y",
                   5,
                   7,
                   {{4, "   x"}, {5, "     y"}}},
        ScreenCase{"ClearToEndOfRow", true, "abcdef\x16\x08\x01\x03\x16\x07", 1, 3, {{1, "ab"}}},
        ScreenCase{"AnsiStillUnderstood", true, "\x1b[2;3Hz", 2, 4, {{2, "  z"}}},
        ScreenCase{"FormFeedClears", true, "abc\fx", 1, 2, {{1, "x"}}}));

TEST(CallerScreen, KeepsEveryScreenAsItStoodWhenCleared) {
  CallerScreen screen(false);
  // One clear by FF and one by ESC [ 2 J, since both have to keep the screen before wiping it.
  // "last" was not cleared, so it is found in the live rows and not among the kept screens.
  screen.Feed("first\x1b[3;2Hthird\fsecond\x1b[2Jlast");
  ASSERT_EQ(screen.ClearedScreens().size(), 2u);
  EXPECT_EQ(screen.ClearedScreens()[0][0], "first");
  EXPECT_EQ(screen.ClearedScreens()[0][2], " third");
  EXPECT_EQ(screen.ClearedScreens()[1][0], "second");
  // A kept screen has its blank rows too, so an index into it is the row number less one.
  EXPECT_EQ(screen.ClearedScreens()[1].size(), 25u);
  EXPECT_EQ(screen.Row(1), "last");
}

}  // namespace
}  // namespace echoreq
