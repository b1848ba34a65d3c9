#include "protocol/presenter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#ifdef HAVE_VTERM
#include <vterm.h>
#endif

namespace echoreq {
namespace {

using namespace std::string_literals;

TEST(Presenter, CodePage437AsUtf8) {
  const std::vector<std::pair<int, std::string>> glyphs = {
      {0x00, " "},      {0x01, "\u263a"}, {0x0d, "\u266a"}, {0x1b, "\u2190"}, {'A', "A"},
      {'"', "\""},      {0x7f, "\u2302"}, {0x80, "\u00c7"}, {0xb3, "\u2502"}, {0xc9, "\u2554"},
      {0xdb, "\u2588"}, {0xe1, "\u00df"}, {0xfe, "\u25a0"}, {0xff, "\u00a0"}};
  for (const auto& [byte, text] : glyphs)
    EXPECT_EQ(Cp437ToUtf8(static_cast<std::uint8_t>(byte)), text) << byte;
}

TEST(Presenter, AttributeAsSgr) {
  const std::vector<std::pair<int, std::string>> attributes = {
      {0x07, "\x1b[0;37;40m"},   {0x1e, "\x1b[0;93;44m"}, {0x08, "\x1b[0;90;40m"},
      {0x8c, "\x1b[0;5;91;40m"}, {0x61, "\x1b[0;34;43m"}, {0xf3, "\x1b[0;5;36;47m"}};
  for (const auto& [attribute, sgr] : attributes)
    EXPECT_EQ(AttributeSgr(static_cast<std::uint8_t>(attribute)), sgr) << attribute;
}

TEST(Presenter, DrawsEverythingFirstThenOnlyChanges) {
  VideoCells cells;
  cells.WriteAt("\xc9\xcd", 1, 1, 0x1e);
  ConsolePresenter presenter;
  const std::string first(presenter.Render(cells));
  EXPECT_EQ(first.rfind("\x1b[?25l\x1b[1;1H\x1b[0;93;44m\u2554\u2550\x1b[37;40m ", 0), 0u);
  EXPECT_NE(first.find("\x1b[25;1H"), std::string::npos);
  EXPECT_FALSE(cells.AnyChanged());
  EXPECT_EQ(presenter.Render(cells), "");

  // Two neighbouring cells share one move; the pen changes only what differs.
  cells.Put(3, 5, 'X', 0x1e);
  cells.Put(3, 6, 'Y', 0x1e);
  cells.Put(7, 80, 'Z', 0x87);
  cells.SetCursor(10, 2);
  EXPECT_EQ(presenter.Render(cells),
            "\x1b[?25l\x1b[3;5H\x1b[93;44mXY\x1b[7;80H\x1b[5;37;40mZ\x1b[10;2H\x1b[?25h");

  // The cursor alone moved.
  cells.SetCursor(1, 1);
  EXPECT_EQ(presenter.Render(cells), "\x1b[1;1H");

  // A key echoed at the cursor: the character alone, the cursor follows it.
  cells.Put(1, 1, 'a', 0x87);
  cells.SetCursor(1, 2);
  EXPECT_EQ(presenter.Render(cells), "a");

  // A full redraw: every row from its first column, whatever changed.
  presenter.Invalidate();
  const std::string again(presenter.Render(cells));
  EXPECT_NE(again.find("\x1b[3;1H    \x1b[93;44mXY\x1b[37;40m "), std::string::npos);
  EXPECT_NE(again.find("\x1b[25;1H"), std::string::npos);
  EXPECT_EQ(presenter.Render(cells, /*full=*/true), again);
}

TEST(Presenter, SendsOnlyCellsThatDifferFromWhatTheTerminalShows) {
  VideoCells cells;
  const auto menu = [&cells] {
    cells.WriteAt("Main menu", 2, 10, 0x1f);
    cells.WriteAt("1) Exit", 4, 10, 0x07);
  };
  menu();
  ConsolePresenter presenter;
  presenter.Render(cells);
  // The screen cleared and drawn again as it was: nothing to send.
  cells.Clear();
  menu();
  EXPECT_EQ(presenter.Render(cells), "");
  // Two changes in one row; the short unchanged gap between them is drawn over.
  cells.WriteAt("Mail", 2, 10, 0x1f);
  cells.Put(2, 16, 'Q', 0x1f);
  EXPECT_EQ(presenter.Render(cells), "\x1b[2;13H\x1b[97;44ml mQ\x1b[1;1H");
}

TEST(Presenter, AWindowScrollIsTheTerminalsOwn) {
  VideoCells cells;
  for (int row = 1; row <= 23; ++row) cells.WriteAt("line " + std::to_string(row), row, 1, 7);
  ConsolePresenter presenter;
  presenter.Render(cells);
  // A line feed at the bottom of the window, then the new line's text.
  cells.ScrollUp(1, 7, 1, 1, 23, 80);
  cells.WriteAt("new", 23, 1, 7);
  cells.SetCursor(23, 4);
  std::string want = "\x1b[?25l";
  want += "\x1b[0m\x1b[1;23r\x1b[23;1H\n\x1b[r";  // the pen reset, the region, one line feed
  want += "\x1b[23;1H\x1b[0;37;40mnew" + std::string(77, ' ');  // the new row alone
  want += "\x1b[23;4H\x1b[?25h";
  EXPECT_EQ(presenter.Render(cells), want);
  // Back down two lines in rows 5-9: reverse index at the region's top.
  cells.ScrollDown(2, 7, 5, 1, 9, 80);
  const std::string down(presenter.Render(cells));
  EXPECT_EQ(down.rfind("\x1b[?25l\x1b[0m\x1b[5;9r\x1b[5;1H\x1bM\x1bM\x1b[r", 0), 0u) << down;
}

#ifdef HAVE_VTERM
// Code page 437 bytes the random screens use, with their Unicode characters.
const std::vector<std::pair<std::uint8_t, std::uint32_t>> kSampleGlyphs = {
    {' ', 0x20},    {'a', 0x61},    {'Z', 0x5a},    {'0', 0x30},    {0x01, 0x263a}, {0x7f, 0x2302},
    {0xb3, 0x2502}, {0xc4, 0x2500}, {0xc9, 0x2554}, {0xdb, 0x2588}, {0xe1, 0x00df}, {0x82, 0x00e9}};
// PC colours 0-7 as ANSI colour numbers: black, blue, green, cyan, red,
// magenta, brown, white.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// libvterm's 80 x 25 screen against the cells: every character, colour and
// blink, and the cursor. Returns the first difference.
std::string Difference(VTerm* vt, const VideoCells& cells) {
  VTermScreen* screen = vterm_obtain_screen(vt);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      VTermScreenCell shown;
      vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &shown);
      const Cell held = cells.At(row, column);
      std::uint32_t want = 0;
      for (const auto& [byte, code] : kSampleGlyphs)
        if (byte == held.character) want = code;
      const std::uint32_t got = shown.chars[0] == 0 ? 0x20 : shown.chars[0];
      const int fg = kAnsiOfPc[held.attribute & 7] + (held.attribute & 8 ? 8 : 0);
      const int bg = kAnsiOfPc[(held.attribute >> 4) & 7];
      const bool colours = VTERM_COLOR_IS_INDEXED(&shown.fg) && VTERM_COLOR_IS_INDEXED(&shown.bg) &&
                           shown.fg.indexed.idx == fg && shown.bg.indexed.idx == bg;
      if (got != want || !colours || bool(shown.attrs.blink) != bool(held.attribute & 0x80))
        return "row " + std::to_string(row) + " column " + std::to_string(column);
    }
  }
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
  if (cursor.row + 1 != cells.CursorRow() || cursor.col + 1 != cells.CursorColumn())
    return "the cursor";
  return "";
}

// Random screens of puts, texts, scrolls of every kind, clears and cursor
// moves, presented at random moments into libvterm, which must then show
// exactly the cells.
TEST(Presenter, TheTerminalShowsExactlyTheCellsAfterEveryRender) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    const auto pick = [&random](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    const auto glyph = [&] {
      return kSampleGlyphs[static_cast<std::size_t>(pick(0, int(kSampleGlyphs.size()) - 1))].first;
    };
    const auto attribute = [&] { return static_cast<std::uint8_t>(pick(0, 255)); };
    VTerm* vt = vterm_new(kScreenRows, kScreenColumns);
    vterm_set_utf8(vt, 1);
    vterm_screen_reset(vterm_obtain_screen(vt), 1);
    VideoCells cells;
    ConsolePresenter presenter;
    int renders = 0;
    for (int step = 0; step < 600; ++step) {
      const int what = pick(0, 99);
      if (what < 35) {
        cells.Put(pick(1, 25), pick(1, 80), glyph(), attribute());
      } else if (what < 50) {
        std::string text(static_cast<std::size_t>(pick(1, 120)), ' ');
        for (char& c : text) c = static_cast<char>(glyph());
        cells.WriteAt(text, pick(1, 25), pick(1, 80), attribute());
      } else if (what < 68) {
        const int top = pick(1, 25), bottom = pick(top, 25);
        const bool whole = pick(0, 3) > 0;
        const int left = whole ? 1 : pick(1, 80), right = whole ? 80 : pick(left, 80);
        const int lines = pick(0, bottom - top + 2);
        if (pick(0, 1))
          cells.ScrollUp(lines, attribute(), top, left, bottom, right);
        else
          cells.ScrollDown(lines, attribute(), top, left, bottom, right);
      } else if (what < 70) {
        cells.Clear(attribute());
      } else if (what < 80) {
        cells.SetCursor(pick(1, 25), pick(1, 80));
      } else {
        if (what == 99) presenter.Invalidate();
        const std::string_view bytes = presenter.Render(cells);
        vterm_input_write(vt, bytes.data(), bytes.size());
        ++renders;
        ASSERT_EQ(Difference(vt, cells), "") << "seed " << seed << " step " << step;
      }
    }
    EXPECT_GT(renders, 50);
    vterm_free(vt);
  }
}
#else
TEST(Presenter, TheTerminalShowsExactlyTheCellsAfterEveryRender) {
  GTEST_SKIP() << "skipped: libvterm is not installed (Debian package libvterm-dev)";
}
#endif

}  // namespace
}  // namespace echoreq
