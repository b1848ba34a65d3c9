/*
 * Feeds byte strings to a LocalInterpreter and checks the cursor, the text attribute and the video
 * cells they leave behind. Single codes are listed in three tables (plain text, ANSI, AVATAR) and
 * run by one parameterized test on a fresh LocalScreen; the separate tests cover scrolling, insert
 * mode, reset, input split between calls and the limit on repeated patterns. Rows and columns
 * count from 1, the window is rows 1-23, and attributes are PC bytes: foreground in the low bits,
 * 8 for bright, background from bit 4, 128 for blink. State carries over from one Feed to the next
 * within a test, so the order of the calls matters.
 */
#include "terminal/interpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace echoreq {
namespace {

using namespace std::string_literals;

// The interpreter on its own cells, with the status rows 24-25 marked so a
// stray write shows.
struct LocalScreen {
  // The status rows are marked before the reset because ResetLocalScreen leaves the cells as they
  // are; ResetKeepsTheScreen depends on the same rule.
  explicit LocalScreen(bool avatar = true, bool monochrome = false) {
    cells.WriteAt(std::string(80, '#'), 24, 1, 0x1F);
    cells.WriteAt(std::string(80, '%'), 25, 1, 0x2E);
    interpreter.Configure(avatar, 23, monochrome);
    interpreter.ResetLocalScreen();
  }
  void Feed(std::string_view bytes) { interpreter.Render(bytes); }
  // Holds as long as scrolls, clears and area codes stop at row 23. A scroll that took in row 24
  // would move the '#' row and fail here.
  bool StatusRowsUntouched() const {
    return cells.RowText(24) == std::string(80, '#') &&
           cells.RowAttributes(24) == std::string(80, '\x1F') &&
           cells.RowText(25) == std::string(80, '%');
  }
  // Turns the 1-based column into a string offset: Text(5, 10, 3) takes offsets 9-11 of row 5. A
  // length that runs past column 80 gives a shorter string and so a failed comparison, not an
  // error.
  std::string Text(int row, int column, int length) const {
    return cells.RowText(row).substr(static_cast<std::size_t>(column - 1),
                                     static_cast<std::size_t>(length));
  }
  // Must stay declared before the interpreter, which is constructed from it: members are
  // initialized in the order of declaration.
  VideoCells cells;
  LocalInterpreter interpreter{cells};
};

// A full 23-row window of distinct rows: row r holds letter 'A' + r - 1.
std::string FilledWindow() {
  std::string bytes;
  for (int row = 1; row <= 23; ++row) {
    bytes += "\x1b[" + std::to_string(row) + ";1H";
    // Row 23 gets 79 characters, since the 80th would wrap at once and scroll the whole window up.
    // In the other rows the wrap does no harm, as the next row starts with its own cursor
    // position.
    bytes += std::string(row == 23 ? 79 : 80, static_cast<char>('A' + row - 1));
  }
  return bytes + "\x1b[1;1H";
}

// A run of cells in one row, starting at row and column. The length of the text sets how many
// cells are compared, and an attribute, if given, must hold for each of them.
struct CellExpect {
  int row, column;
  std::string text;
  int attribute = -1;  // -1: not checked
};

// The row, column and attribute are the interpreter's state after the last byte, not that of any
// cell. A case without cells checks this state alone.
struct Case {
  const char* name;
  std::string bytes;
  int row, column, attribute;
  std::vector<CellExpect> cells = {};
};

class InterpreterCases : public ::testing::TestWithParam<Case> {};

TEST_P(InterpreterCases, CursorAttributeAndCells) {
  const Case& c = GetParam();
  LocalScreen screen;
  screen.Feed(c.bytes);
  EXPECT_EQ(screen.interpreter.CursorRow(), c.row);
  EXPECT_EQ(screen.interpreter.CursorColumn(), c.column);
  EXPECT_EQ(screen.interpreter.TextAttribute(), c.attribute);
  for (const CellExpect& e : c.cells) {
    EXPECT_EQ(screen.Text(e.row, e.column, static_cast<int>(e.text.size())), e.text)
        << "row " << e.row << " column " << e.column;
    if (e.attribute >= 0) {
      // Compared cell by cell so that a failure names the column where the attribute goes wrong.
      for (std::size_t i = 0; i < e.text.size(); ++i)
        EXPECT_EQ(screen.cells.At(e.row, e.column + static_cast<int>(i)).attribute, e.attribute)
            << "row " << e.row << " column " << e.column + static_cast<int>(i);
    }
  }
  EXPECT_TRUE(screen.StatusRowsUntouched());
}

const std::string kBlank80(80, ' ');

// TAB goes to the next multiple of 8 and stops at 80: 1 to 8, 8 to 16, 79 to 80. The 80th
// character moves the cursor to the next row at once, so the "y" after 80 x's lands in 2,1 and
// leaves the cursor in column 2. Bytes 7, 0 and 1 take a cell each like letters; their string is
// given a length because it holds a NUL.
INSTANTIATE_TEST_SUITE_P(
    Text, InterpreterCases,
    ::testing::Values(Case{"PlainText", "Hello", 1, 6, 7, {{1, 1, "Hello", 7}}},
                      Case{"ControlBytesAreShown",
                           std::string("\x07\x00\x01", 3),
                           1,
                           4,
                           7,
                           {{1, 1, std::string("\x07\x00\x01", 3)}}},
                      Case{"LineFeedKeepsColumn", "ab\ncd", 2, 5, 7, {{2, 3, "cd"}}},
                      Case{"CarriageReturn", "abc\rX", 1, 2, 7, {{1, 1, "Xbc"}}},
                      Case{"BackspaceAtLeftEdgeDoesNothing", "\b", 1, 1, 7},
                      Case{"BackspaceBlanksTheCellLeft", "abcd\b", 1, 4, 7, {{1, 1, "abc "}}},
                      Case{"TabFromColumn1", "\t", 1, 8, 7},
                      Case{"TabFromColumn8", "\x1b[1;8H\t", 1, 16, 7},
                      Case{"TabFromColumn79", "\x1b[1;79H\t", 1, 80, 7},
                      Case{"TabAtColumn80", "\x1b[1;80H\t", 1, 80, 7},
                      Case{"EightiethCharacterWraps",
                           std::string(80, 'x') + "y",
                           2,
                           2,
                           7,
                           {{1, 1, std::string(80, 'x')}, {2, 1, "y"}}},
                      Case{"FormFeedClearsInAttribute3",
                           "abc\x1b[44m\x1b[5;5H\f",
                           1,
                           1,
                           3,
                           {{1, 1, kBlank80, 3}, {23, 1, kBlank80, 3}}}));

// Colours are translated from ANSI to PC numbers: 1;31;44 turns 7 into 15, then 12 (red is 4),
// then 0x1C = 28 (blue is 1). Reverse swaps the two colours but keeps bright, giving 0x49 = 73. Of
// eleven parameters the last is dropped, so the 31 has no effect and 15 remains. A number takes a
// fourth digit after 198 but not after 200: there the sequence ends and "0A" is shown as text.
INSTANTIATE_TEST_SUITE_P(
    Ansi, InterpreterCases,
    ::testing::Values(
        Case{"ClearWholeWindow",
             "abc\x1b[44m\x1b[5;5H\x1b[2J",
             1,
             1,
             0x17,
             {{1, 1, kBlank80, 0x17}, {23, 1, kBlank80, 0x17}}},
        Case{"ClearIgnoresParameter", "abc\x1b[5;5H\x1b[J", 1, 1, 7, {{1, 1, "   "}}},
        Case{"PositionClampsColumn", "\x1b[10;90H", 10, 80, 7},
        Case{"PositionClampsRow", "\x1b[30;1H", 23, 1, 7},
        Case{"EmptyParameterTakesNoSlot", "\x1b[;5H", 5, 1, 7},
        Case{"ZeroMeansOne", "\x1b[0;0f", 1, 1, 7}, Case{"Home", "\x1b[5;5H\x1b[H", 1, 1, 7},
        Case{"UpClamps", "\x1b[5;5H\x1b[9A", 1, 5, 7},
        Case{"UpWithoutParameter", "\x1b[5;5H\x1b[A", 4, 5, 7},
        Case{"DownClamps", "\x1b[5;5H\x1b[40B", 23, 5, 7},
        Case{"ForwardClamps", "\x1b[5;5H\x1b[100C", 5, 80, 7},
        Case{"BackClamps", "\x1b[5;5H\x1b[9D", 5, 1, 7},
        Case{"SaveAndRestore", "\x1b[7;9H\x1b[s\x1b[1;1H\x1b[u", 7, 9, 7},
        Case{"EraseToEndOfRow",
             "abcdef\x1b[3D\x1b[41m\x1b[K",
             1,
             4,
             0x47,
             {{1, 1, "abc   ", -1}, {1, 4, std::string(77, ' '), 0x47}}},
        Case{"BrightRedOnBlue", "\x1b[1;31;44m", 1, 1, 28},
        Case{"EmptyResetsTo7", "\x1b[1;31;44m\x1b[m", 1, 1, 7},
        Case{"ResetThenBlink", "\x1b[0;5m", 1, 1, 135},
        Case{"Reverse", "\x1b[1;31;44m\x1b[7m", 1, 1, 73},
        Case{"UnknownValuesIgnored", "\x1b[2;4;38;97m", 1, 1, 7},
        Case{"TenParametersAtMost", "\x1b[1;1;1;1;1;1;1;1;1;1;31m", 1, 1, 15},
        Case{"DeviceStatusIgnored", "\x1b[6nA", 1, 2, 7, {{1, 1, "A"}}},
        Case{"UnknownFinalIsShown", "\x1b[?7h", 1, 4, 7, {{1, 1, "?7h"}}},
        Case{"LoneEscapeDropped", "\x1bx", 1, 2, 7, {{1, 1, "x"}}},
        Case{"NumberUpTo1989", "\x1b[23;1H\x1b[1989A", 1, 1, 7},
        Case{"FourthDigitAfter200Abandons", "\x1b[5;1H\x1b[2000A", 5, 3, 7, {{5, 1, "0A"}}},
        Case{"MusicShowsNothing", "\x1b[MFT120 O3 C D E\x0eZ", 1, 2, 7, {{1, 1, "Z "}}},
        Case{"MusicWithoutFShowsTheByte", "\x1b[MX", 1, 2, 7, {{1, 1, "X"}}},
        Case{"EscapeEndsMusicAndStartsASequence", "\x1b[MFab\x1b[1m", 1, 1, 15, {{1, 1, "  "}}}));

// Sizes in the fill and clear codes are one less than the area: 1 and 2 fill 2 rows of 3 cells.
// Scroll codes give lines, top, left, bottom, right, so 1,1,2,3,3 moves columns 2-3 up and leaves
// column 1 alone. A pattern is its length, its bytes and a count; the nested one holds 6 bytes,
// draws XYYY and runs twice. Literals with a NUL need the s suffix, and some are split after a hex
// escape because a following letter a-f would be read as part of it.
INSTANTIATE_TEST_SUITE_P(
    Avatar, InterpreterCases,
    ::testing::Values(
        Case{"SetAttribute", "\x16\x01\x1fX", 1, 2, 0x1F, {{1, 1, "X", 0x1F}}},
        Case{"BlinkOn", "\x16\x02", 1, 1, 135},
        Case{"MovesClampToWindow", "\x16\x03\x16\x05\x16\x04", 2, 1, 7},
        Case{"RightClamps", "\x1b[1;80H\x16\x06", 1, 80, 7},
        Case{"GoToForcedIntoWindow", "\x16\x08\x1e\x00"s, 23, 1, 7},
        Case{"EraseToEndOfRow",
             "abcd\x16\x01\x20\x1b[1;2H\x16\x07",
             1,
             2,
             0x20,
             {{1, 1, "a", 7}, {1, 2, std::string(79, ' '), 0x20}}},
        Case{"DeleteCharacter", "abcd\x1b[1;2H\x16\x0e", 1, 2, 7, {{1, 1, "acd "}}},
        Case{"UnknownCommandIsShown", "\x16Z", 1, 2, 7, {{1, 1, "Z"}}},
        Case{"RepeatCharacter", "\x19Q\x05", 1, 6, 7, {{1, 1, "QQQQQ "}}},
        Case{"RepeatCharacterZeroTimes",
             "\x19Q\x00"
             "a"s,
             1,
             2,
             7,
             {{1, 1, "a "}}},
        Case{"Pattern",
             "\x16\x19\x02"
             "ab\x03",
             1,
             7,
             7,
             {{1, 1, "ababab "}}},
        Case{"PatternWithCodes",
             "\x16\x19\x04\x16\x01\x1e"
             "a\x02",
             1,
             3,
             0x1E,
             {{1, 1, "aa", 0x1E}}},
        Case{"NestedPattern", "\x16\x19\x06X\x16\x19\x01Y\x03\x02", 1, 9, 7, {{1, 1, "XYYYXYYY "}}},
        Case{"EmptyPatternTakesItsCount", "\x16\x19\x00\x05z"s, 1, 2, 7, {{1, 1, "z "}}},
        Case{"FillArea",
             "\x1b[2;3H\x16\x0d\x4e*\x01\x02",
             2,
             3,
             7,
             {{2, 2, " ***", -1}, {3, 3, "***", 0x4E}, {4, 3, "   "}}},
        Case{"FillAreaForcedIntoWindow",
             "\x1b[22;79H\x16\x0d\x4e*\x09\x09",
             22,
             79,
             7,
             {{22, 79, "**"}, {23, 79, "**"}}},
        Case{"ClearArea",
             "\x1b[1;1Habcd\r\nefgh\x1b[1;2H\x16\x0c\x30\x01\x01",
             1,
             2,
             7,
             {{1, 1, "a  d"}, {2, 1, "e  h"}, {1, 2, "  ", 0x30}}},
        Case{"ScrollAreaUp",
             "\x1b[1;1Habc\r\ndef\r\nghi\x16\x0a\x01\x01\x02\x03\x03",
             3,
             4,
             7,
             {{1, 1, "aef"}, {2, 1, "dhi"}, {3, 1, "g  "}}},
        Case{"ScrollAreaDown",
             "\x1b[1;1Habc\r\ndef\r\nghi\x16\x0b\x01\x01\x01\x03\x02",
             3,
             4,
             7,
             {{1, 1, "  c"}, {2, 1, "abf"}, {3, 1, "dei"}}},
        Case{"ScrollAreaZeroUsesTextRows",
             "\x1b[1;1Habc\r\ndef\x16\x0a\x00\x01\x01\x02\x03"s,
             2,
             4,
             7,
             {{1, 1, "   "}, {2, 1, "   "}}}));

TEST(Interpreter, LineFeedOnRow23ScrollsOnlyTheWindow) {
  LocalScreen screen;
  screen.Feed(FilledWindow() + "\x1b[23;5H");
  // Forgets the changes made while filling, so what is recorded below comes from the line feed
  // alone.
  screen.cells.ClearChanges();
  screen.Feed("\n");
  // The console scrolls the window itself and draws only the new bottom row.
  ASSERT_EQ(screen.cells.Scrolls().size(), 1u);
  EXPECT_EQ(screen.cells.Scrolls()[0].top, 1);
  EXPECT_EQ(screen.cells.Scrolls()[0].bottom, 23);
  EXPECT_EQ(screen.cells.Scrolls()[0].lines, 1);
  EXPECT_TRUE(screen.cells.Changed(23, 1) && screen.cells.Changed(23, 80));
  EXPECT_FALSE(screen.cells.Changed(1, 1) || screen.cells.Changed(22, 80));
  EXPECT_FALSE(screen.cells.Changed(24, 1) || screen.cells.Changed(25, 80));
  EXPECT_EQ(screen.interpreter.CursorRow(), 23);
  EXPECT_EQ(screen.interpreter.CursorColumn(), 5);
  EXPECT_EQ(screen.cells.RowText(1), std::string(80, 'B'));
  // Row 23 had 79 W's and a blank in column 80, and that row is now row 22.
  EXPECT_EQ(screen.cells.RowText(22), std::string(79, 'W') + " ");
  EXPECT_EQ(screen.cells.RowText(23), kBlank80);
  EXPECT_TRUE(screen.StatusRowsUntouched());
}

// The wrap and the scroll happen with the 80th x, before "y" arrives. The full row is therefore
// already in row 22 when "y" is written to 23,1.
TEST(Interpreter, WrapOnRow23Scrolls) {
  LocalScreen screen;
  screen.Feed("\x1b[23;1H" + std::string(80, 'x') + "y");
  EXPECT_EQ(screen.cells.RowText(22), std::string(80, 'x'));
  EXPECT_EQ(screen.Text(23, 1, 2), "y ");
  EXPECT_EQ(screen.interpreter.CursorRow(), 23);
  EXPECT_EQ(screen.interpreter.CursorColumn(), 2);
  EXPECT_TRUE(screen.StatusRowsUntouched());
}

// The count byte is 0xc8 = 200, so it must be read as unsigned. From 23,1 the characters 80 and
// 160 each wrap and scroll, which lifts "mark" from row 20 to 18, and the last 40 leave the cursor
// in column 41.
TEST(Interpreter, Repeat200AtRow23ScrollsTwice) {
  LocalScreen screen;
  screen.Feed("\x1b[20;1Hmark\x1b[23;1H\x19x\xc8");
  EXPECT_EQ(screen.Text(18, 1, 4), "mark");
  EXPECT_EQ(screen.cells.RowText(21), std::string(80, 'x'));
  EXPECT_EQ(screen.cells.RowText(22), std::string(80, 'x'));
  EXPECT_EQ(screen.cells.RowText(23), std::string(40, 'x') + std::string(40, ' '));
  EXPECT_EQ(screen.interpreter.CursorRow(), 23);
  EXPECT_EQ(screen.interpreter.CursorColumn(), 41);
  EXPECT_TRUE(screen.StatusRowsUntouched());
}

TEST(Interpreter, InsertModeShiftsTheRowUntilTheNextCode) {
  LocalScreen screen;
  std::string row;
  for (int i = 0; i < 80; ++i) row += static_cast<char>('0' + i % 10);
  screen.Feed("\x1b[3;1H" + row + "\x1b[3;1H\x16\x09" + "ab");
  // Each inserted character pushes the rest of the row right by one, and what passes column 80 is
  // lost rather than wrapped: 2 inserted, the first 78 kept.
  EXPECT_EQ(screen.cells.RowText(3), "ab" + row.substr(0, 78));
  EXPECT_EQ(screen.interpreter.CursorColumn(), 3);
  // ^V^Y and FF leave insert mode on; any other ^V code ends it.
  screen.Feed(
      "\x16\x19\x01"
      "c\x01\f");
  // The digits go into a blank row, where inserting and overwriting look alike; only the "d"
  // written before them shows that insert mode is still on. The ANSI cursor moves in between do
  // not end it either.
  screen.Feed("\x1b[1;1H" + row.substr(0, 10) + "\x1b[1;1Hd");
  EXPECT_EQ(screen.Text(1, 1, 11), "d0123456789");
  // ^V^F moves from column 2 to 3 and ends insert mode, so "e" replaces the 1 there instead of
  // pushing it right.
  screen.Feed(
      "\x16\x06"
      "e");
  EXPECT_EQ(screen.Text(1, 1, 11), "d0e23456789");
}

// Only ^V and ^Y themselves vanish. The bytes that would have been their arguments are ordinary
// characters here, so \x01\x1f is drawn and sets no attribute.
TEST(Interpreter, AvatarOffDropsTheLeadBytes) {
  LocalScreen screen(/*avatar=*/false);
  screen.Feed(
      "\x16\x01\x1f"
      "a\x19"
      "b\x03");
  EXPECT_EQ(screen.Text(1, 1, 5),
            "\x01\x1f"
            "ab\x03");
  EXPECT_EQ(screen.interpreter.TextAttribute(), 7);
}

// 31 and 44 are skipped, while bright and blink still set their bits: 7 + 8 + 128 = 143.
TEST(Interpreter, MonochromeIgnoresColours) {
  LocalScreen screen(true, /*monochrome=*/true);
  screen.Feed("\x1b[1;31;44;5m");
  EXPECT_EQ(screen.interpreter.TextAttribute(), 7 | 8 | 128);
}

TEST(Interpreter, SequencesSpanTexts) {
  // The cuts fall in the middle of a number (";3" then "1m" is 31) and between a code and its
  // arguments. The \x0a is the column argument of ^V^H, here 10, and must not act as a line feed
  // although it opens a new text.
  const std::vector<std::string> pieces = {"\x1b",     "[1",   ";3",   "1m", "\x16",
                                           "\x08\x05", "\x0a", "\x19", "z",  "\x03"};
  LocalScreen screen;
  for (const std::string& piece : pieces) screen.interpreter.Render(piece);
  EXPECT_EQ(screen.interpreter.TextAttribute(), 12);
  EXPECT_EQ(screen.Text(5, 10, 3), "zzz");
  EXPECT_EQ(screen.interpreter.CursorColumn(), 13);
}

// Whole texts take a faster path for plain runs than single bytes; both must
// draw the same. Random texts of letters, wide runs, line ends, tabs,
// backspaces, colour and cursor codes, insert mode and AVATAR codes.
TEST(Interpreter, TextsAndSingleBytesDrawTheSame) {
  // The run of 100 is wider than a row, so it wraps wherever it starts and scrolls if that happens
  // on row 23.
  const std::vector<std::string> parts = {
      "abc",        std::string(100, 'w'), "\r\n",      "\n",       "\t",   "\b",
      "\x1b[1;33m", "\x1b[5;70H",          "\x1b[K",    "\x1b[2J",  "\xb3", "\x1b[A",
      "\x16\x09",   "\x16\x01\x1f",        "\x19Q\x05", "\x16\x07", "\x0c", "\x1b[40C"};
  // A fixed seed gives the same 200 texts on each run, so the round number in a failure is enough
  // to find the text again. The arithmetic relies on unsigned 32-bit wraparound.
  std::uint32_t seed = 7;
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int i = 0; i < 60; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Picks by the upper bits because the low bits of a generator modulo a power of two repeat
      // after short periods.
      text += parts[(seed >> 16) % parts.size()];
    }
    LocalScreen whole, bytes;
    whole.Feed(text);
    for (char c : text) bytes.interpreter.RenderByte(static_cast<std::uint8_t>(c));
    for (int row = 1; row <= kScreenRows; ++row) {
      ASSERT_EQ(whole.cells.RowText(row), bytes.cells.RowText(row)) << round << " row " << row;
      ASSERT_EQ(whole.cells.RowAttributes(row), bytes.cells.RowAttributes(row)) << round;
    }
    ASSERT_EQ(whole.interpreter.CursorRow(), bytes.interpreter.CursorRow()) << round;
    ASSERT_EQ(whole.interpreter.CursorColumn(), bytes.interpreter.CursorColumn()) << round;
    ASSERT_EQ(whole.interpreter.TextAttribute(), bytes.interpreter.TextAttribute()) << round;
  }
}

TEST(Interpreter, ResetKeepsTheScreen) {
  LocalScreen screen;
  // Ends with insert mode on and a sequence half read, so the reset has both to undo.
  screen.Feed("\x1b[5;5H\x1b[44mabc\x16\x09\x1b[");
  screen.interpreter.ResetLocalScreen();
  EXPECT_EQ(screen.interpreter.TextAttribute(), 7);
  EXPECT_EQ(screen.interpreter.CursorRow(), 1);
  EXPECT_EQ(screen.interpreter.CursorColumn(), 1);
  EXPECT_EQ(screen.Text(5, 5, 3), "abc");
  screen.Feed("1mx\x1b[5;1Hyz\x1b[u");  // text again, insert off, saved cursor at 1,1
  EXPECT_EQ(screen.Text(1, 1, 3), "1mx");
  // With insert mode still on, "yz" would have pushed the row right and given "yz    abc".
  EXPECT_EQ(screen.Text(5, 1, 7), "yz  abc");
  EXPECT_EQ(screen.interpreter.CursorColumn(), 1);
}

// Nested repeat groups that ask for billions of characters stop at the
// bound, and what the bound cut off leaves no code open.
TEST(Interpreter, NestedPatternsAreBounded) {
  // Four levels, each repeating the next 255 times: 255^4 characters asked.
  std::string group = "x";
  // Each level wraps the group in 4 more bytes, so its size goes 1, 5, 9, 13, 17 and fits the
  // one-byte length. The length is taken before the group grows.
  for (int level = 0; level < 4; ++level)
    group = "\x16\x19"s + static_cast<char>(group.size()) + group + "\xff";
  LocalScreen screen;
  screen.Feed(group);
  // Exactly the bound's worth of characters were written from 1,1.
  const int written = static_cast<int>(LocalInterpreter::kPatternWorkLimit);
  EXPECT_EQ(screen.interpreter.CursorRow(), 23);
  // 32768 characters are 409 full rows and 48 more, which puts the cursor in column 49.
  EXPECT_EQ(screen.interpreter.CursorColumn(), written % 80 + 1);
  EXPECT_EQ(screen.cells.RowText(22), std::string(80, 'x'));
  EXPECT_TRUE(screen.StatusRowsUntouched());

  // Repeated characters inside a pattern count too; a code the bound cut in
  // half is dropped, so the next text shows.
  LocalScreen repeats;
  // A pass costs 3 bytes and 126 repeated characters, 129 units. 254 passes use 32766 of the
  // 32768, and the last 2 take ^Y and its x but not the count. If that code stayed open, the ESC
  // that follows would be taken as the count and the rest of the sequence shown as text.
  repeats.Feed(
      "\x16\x19\x03\x19x\x7e\xff"
      "\x1b[1;1HZ");
  EXPECT_EQ(repeats.Text(1, 1, 2), "Zx");
}

// The bound falls between ^V ^A and its attribute byte: the code is dropped,
// yet insert mode (turned on just before it) is over, as ^V ^A ends it.
TEST(Interpreter, ACodeCutByTheBoundStillEndsInsertMode) {
  // Each pass costs 11 bytes and 255 + 65 repeated characters: 331 units;
  // after 98 passes, 330 of the bound's 32768 are left, which end after
  // the pass's ^V ^A.
  const std::string pass =
      "\x19x\xff\x19x\x41"
      "\x16\x09\x16\x01\x07";
  // The case depends on this exact remainder: 330 units cover a pass of 331 except its last byte,
  // the attribute. With another limit the cut would fall elsewhere and the test would prove
  // nothing, so it stops compiling instead.
  static_assert(LocalInterpreter::kPatternWorkLimit == 98 * 331 + 330);
  LocalScreen screen;
  // The count is 99, one more than the 98 passes that fit, so the cut falls in the last one.
  screen.Feed("\x16\x19"s + static_cast<char>(pass.size()) + pass + "\x63");
  screen.Feed("\x1b[2Jabc\x1b[1;1Hd");
  // "d" replaces the "a". With insert mode left on the row would start with "dabc".
  EXPECT_EQ(screen.Text(1, 1, 4), "dbc ");
}

TEST(Interpreter, PatternAsLargeAsTheWindowPlaysInFull) {
  LocalScreen screen;
  // 10 characters times 183 are 1830 cells, 22 * 80 + 70, which ends in row 23 without a scroll
  // and stays well below the limit. A bound set too tight would show as a short last row.
  screen.Feed(
      "\x16\x19\x0a"
      "0123456789\xb7");  // 183 times: 22 rows and 70 cells
  std::string row;
  for (int i = 0; i < 8; ++i) row += "0123456789";
  EXPECT_EQ(screen.cells.RowText(1), row);
  EXPECT_EQ(screen.cells.RowText(23), row.substr(0, 70) + std::string(10, ' '));
  EXPECT_EQ(screen.interpreter.CursorRow(), 23);
  EXPECT_EQ(screen.interpreter.CursorColumn(), 71);
}

}  // namespace
}  // namespace echoreq
