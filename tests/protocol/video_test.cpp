/*
 * Checks a 25 by 80 text screen held as character and attribute bytes, together with its record of
 * what changed since that record was last cleared. The first tests pin single operations on small
 * screens: writes past an edge, window scrolls, changed spans and the scrolls kept for replay. The
 * last one runs random operations on both the screen and a deliberately simple model, then
 * compares them byte by byte after every step. It also keeps a snapshot from the last clearing,
 * replays the recorded scrolls on it and expects whatever still differs to lie inside a changed
 * span.
 */
#include "protocol/video.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace echoreq {
namespace {

// Rows 1-5 of a screen whose rows hold "r1", "r2", ... at column 1.
VideoCells Numbered() {
  VideoCells cells;
  // The cells keep the change marks these writes leave, so tests built on this helper look at
  // contents and not at marks.
  for (int row = 1; row <= 25; ++row) cells.WriteAt("r" + std::to_string(row), row, 1, 7);
  return cells;
}

// The row text comes padded with blanks to the full width, so an expected value needs its trailing
// blanks too: "r1 " for a row that holds "r1".
std::string Left(const VideoCells& cells, int row, int width = 3) {
  return cells.RowText(row).substr(0, static_cast<std::size_t>(width));
}

// Positions count straight through memory, 80 cells to a row. Row 3, column 79 is cell 2 * 80 + 78
// = 238, so the third character lands on cell 240, which is row 4, column 1.
TEST(VideoCells, WriteAtGoesOnThroughVideoMemory) {
  VideoCells cells;
  cells.WriteAt("abcd", 3, 79, 27);
  EXPECT_EQ(cells.At(3, 79), (Cell{'a', 27}));
  EXPECT_EQ(cells.At(3, 80), (Cell{'b', 27}));
  EXPECT_EQ(cells.At(4, 1), (Cell{'c', 27}));  // offset 3 * 160: the next row
  EXPECT_EQ(cells.At(4, 2), (Cell{'d', 27}));
  EXPECT_EQ(cells.Memory()[(3 - 1) * 160 + (79 - 1) * 2], 'a');
  EXPECT_EQ(cells.Memory()[(3 - 1) * 160 + (79 - 1) * 2 + 1], 27);
}

TEST(VideoCells, WriteAtDropsWhatLiesOutsideTheScreen) {
  VideoCells cells;
  // Cells 1998 and 1999 are the last two of the screen; the 'z' would be cell 2000 and is dropped.
  cells.WriteAt("xyz", 25, 79, 27);
  EXPECT_EQ(cells.At(25, 79).character, 'x');
  EXPECT_EQ(cells.At(25, 80).character, 'y');
  EXPECT_EQ(cells.At(1, 1).character, ' ');  // nothing wrapped to the top
  cells.WriteAt("ab", 0, 80, 30);            // one cell before the screen, then (1,1)
  EXPECT_EQ(cells.At(1, 1), (Cell{'b', 30}));
  // Row 26, column 1 is cell 2000, the first one past the end, and row -5 lies well before the
  // start. The check below leaves out column 1, which holds the 'b' written above.
  cells.WriteAt("q", 26, 1, 30);
  cells.WriteAt("q", -5, 1, 30);
  EXPECT_EQ(cells.RowText(1).substr(1), std::string(79, ' '));
}

// The scroll arguments run: lines, fill attribute, top, left, bottom, right. Rows 1 and 5 lie just
// outside the window and show whether a scroll spills over its edge.
TEST(VideoCells, ScrollsMoveTheWindowOnly) {
  const struct {
    bool up;
    int lines;
    const char* rows1to5[5];
  } cases[] = {
      {true, 1, {"r1 ", "r3 ", "r4 ", "   ", "r5 "}},  // window rows 2-4
      {true, 2, {"r1 ", "r4 ", "   ", "   ", "r5 "}},
      {true, 0, {"r1 ", "   ", "   ", "   ", "r5 "}},  // 0 blanks the window
      {true, 9, {"r1 ", "   ", "   ", "   ", "r5 "}},  // more than its height too
      {false, 1, {"r1 ", "   ", "r2 ", "r3 ", "r5 "}},
      {false, 2, {"r1 ", "   ", "   ", "r2 ", "r5 "}},
      {false, 0, {"r1 ", "   ", "   ", "   ", "r5 "}},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh screen, since a scroll destroys the rows it moves out of the window.
    VideoCells cells = Numbered();
    if (c.up)
      cells.ScrollUp(c.lines, 0x1F, 2, 1, 4, 80);
    else
      cells.ScrollDown(c.lines, 0x1F, 2, 1, 4, 80);
    for (int row = 1; row <= 5; ++row)
      EXPECT_EQ(Left(cells, row), c.rows1to5[row - 1]) << (c.up ? "up " : "down ") << c.lines;
  }
}

TEST(VideoCells, ScrollKeepsColumnsOutsideTheWindowAndFillsWithTheAttribute) {
  VideoCells cells = Numbered();
  cells.ScrollUp(1, 0x1F, 1, 2, 3, 80);  // columns 2-80 of rows 1-3
  EXPECT_EQ(Left(cells, 1), "r2 ");      // column 1 stays, the rest came from row 2
  EXPECT_EQ(cells.At(3, 2), (Cell{' ', 0x1F}));
  EXPECT_EQ(cells.At(3, 1), (Cell{'r', 7}));
  EXPECT_EQ(cells.At(4, 2), (Cell{'4', 7}));  // below the window: untouched
}

TEST(VideoCells, ChangeMarksAndCursor) {
  VideoCells cells;
  // Cleared first, so that the marks checked below come from the calls made here.
  cells.ClearChanges();
  cells.Put(5, 5, ' ', 7);  // the same cell again is no change
  EXPECT_FALSE(cells.AnyChanged());
  // The right-hand cell is written first, so the span has to grow to the left. A row keeps a
  // single span: 5 to 9 also covers columns 6 to 8, which did not change.
  cells.Put(5, 9, 'x', 7);
  cells.Put(5, 5, 'x', 7);
  EXPECT_EQ(cells.ChangedSpan(5).first, 5);
  EXPECT_EQ(cells.ChangedSpan(5).last, 9);
  EXPECT_TRUE(cells.ChangedSpan(4).Empty());
  cells.ClearChanges();
  // Moving the cursor counts as a change for the screen as a whole but marks no cells, so the span
  // of its new row stays empty.
  cells.SetCursor(30, 0);  // kept on the screen
  EXPECT_EQ(cells.CursorRow(), 25);
  EXPECT_EQ(cells.CursorColumn(), 1);
  EXPECT_TRUE(cells.AnyChanged());
  EXPECT_TRUE(cells.ChangedSpan(25).Empty());
}

// Each row's changed columns as "first-last", "-" for none, rows 1-6.
std::string Spans(const VideoCells& cells) {
  std::string text;
  for (int row = 1; row <= 6; ++row) {
    const VideoCells::Span span = cells.ChangedSpan(row);
    text += span.Empty() ? "-" : std::to_string(span.first) + "-" + std::to_string(span.last);
    text += row < 6 ? " " : "";
  }
  return text;
}

// Each scroll reads "top-bottom:lines" followed by a blank, in the order recorded; positive lines
// moved up, negative ones down.
std::string Scrolls(const VideoCells& cells) {
  std::string text;
  for (const VideoCells::Scroll& s : cells.Scrolls())
    text += std::to_string(s.top) + "-" + std::to_string(s.bottom) + ":" + std::to_string(s.lines) +
            " ";
  return text;
}

// The screen is blank throughout, so a scroll often puts equal cells in place of equal cells. The
// rows it uncovers are expected to be marked in full all the same, unlike a Put of an identical
// cell, which marks nothing.
TEST(VideoCells, WholeRowScrollsAreRecordedAndTheChangesMoveWithTheirRows) {
  const struct {
    const char* what;
    void (*act)(VideoCells&);
    const char* spans;
    const char* scrolls;
  } cases[] = {
      {"a line feed at the bottom of rows 2-5",
       [](VideoCells& c) { c.ScrollUp(1, 7, 2, 1, 5, 80); }, "- - - - 1-80 -", "2-5:1 "},
      {"a change moves up with its row",
       [](VideoCells& c) {
         c.Put(4, 7, 'x', 7);
         c.ScrollUp(1, 7, 2, 1, 5, 80);
       },
       "- - 7-7 - 1-80 -", "2-5:1 "},
      {"line after line adds up",
       [](VideoCells& c) {
         // The first scroll marks row 5 in full, which already covers the 'y'. The second carries
         // that mark to row 4 and uncovers row 5 again, while the two scrolls merge into one of 2
         // lines.
         c.ScrollUp(1, 7, 2, 1, 5, 80);
         c.Put(5, 3, 'y', 7);
         c.ScrollUp(1, 7, 2, 1, 5, 80);
       },
       "- - - 1-80 1-80 -", "2-5:2 "},
      {"down, then up: two scrolls",
       [](VideoCells& c) {
         // The downward scroll marks row 2. Moving rows 1-6 up by 2 pushes that mark off the top,
         // leaving the newly uncovered rows 5 and 6.
         c.ScrollDown(1, 7, 2, 1, 5, 80);
         c.ScrollUp(2, 7, 1, 1, 6, 80);
       },
       "- - - - 1-80 1-80", "2-5:-1 1-6:2 "},
      {"scrolled through its height: drawn anew, no scroll",
       [](VideoCells& c) {
         // Three lines and then one add up to the window's height of 4. Nothing of the old
         // contents is left to move, so the recorded scroll is dropped and all four rows are
         // marked.
         c.ScrollUp(3, 7, 2, 1, 5, 80);
         c.ScrollUp(1, 7, 2, 1, 5, 80);
       },
       "- 1-80 1-80 1-80 1-80 -", ""},
      {"a blanked rectangle is no scroll", [](VideoCells& c) { c.ScrollUp(0, 7, 2, 1, 5, 80); },
       "- 1-80 1-80 1-80 1-80 -", ""},
      {"part of the width: the moved cells change",
       [](VideoCells& c) { c.ScrollUp(1, 7, 2, 3, 4, 60); }, "- 3-60 3-60 3-60 - -", ""},
  };
  for (const auto& c : cases) {
    VideoCells cells;
    cells.ClearChanges();
    c.act(cells);
    EXPECT_EQ(Spans(cells), c.spans) << c.what;
    EXPECT_EQ(Scrolls(cells), c.scrolls) << c.what;
  }
}

TEST(VideoCells, TooManyScrollsMarkEverythingChanged) {
  VideoCells cells;
  cells.ClearChanges();
  // Runs one time more than the limit. The direction alternates because scrolls of one window in
  // the same direction would add up to a single entry.
  for (int i = 0; i <= static_cast<int>(VideoCells::kMaxScrolls); ++i) {
    if (i % 2)
      cells.ScrollUp(1, 7, 1, 1, 10, 80);
    else
      cells.ScrollDown(1, 7, 1, 1, 10, 80);
  }
  EXPECT_TRUE(cells.Scrolls().empty());
  // The scrolls touched rows 1-10, yet every row must be marked: with the list gone, a reader can
  // no longer work out what moved.
  for (int row = 1; row <= kScreenRows; ++row) EXPECT_TRUE(cells.Changed(row, 1)) << row;
  cells.ClearChanges();
  EXPECT_FALSE(cells.AnyChanged());
}

// Video memory as the BIOS has it: 4000 bytes, row after row, a scroll
// moving each cell of the rectangle by itself.
struct PlainVideoMemory {
  std::array<std::uint8_t, 4000> bytes;
  PlainVideoMemory() {
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      bytes[i] = ' ';
      bytes[i + 1] = 7;
    }
  }
  // Points at the character, with the attribute in the byte after it. There is no range check
  // here, so callers must pass a position on the screen.
  std::uint8_t* At(int row, int column) { return &bytes[((row - 1) * 80 + (column - 1)) * 2]; }
  void Put(int row, int column, std::uint8_t c, std::uint8_t a) {
    if (row < 1 || row > 25 || column < 1 || column > 80) return;
    At(row, column)[0] = c;
    At(row, column)[1] = a;
  }
  void Scroll(bool up, int lines, std::uint8_t a, int top, int left, int bottom, int right) {
    top = std::max(top, 1), left = std::max(left, 1);
    bottom = std::min(bottom, 25), right = std::min(right, 80);
    if (top > bottom || left > right) return;
    // Measured after the window has been cut to the screen. A count of zero or beyond the height
    // becomes the height, which puts every source row outside the window and so blanks all of it.
    if (lines <= 0 || lines > bottom - top + 1) lines = bottom - top + 1;
    for (int i = 0; i <= bottom - top; ++i) {
      // Works towards the source rows, so that each is read before it is overwritten. Down by 1 in
      // rows 2-4 copies 3 to 4, then 2 to 3, then blanks 2; the other order would spread row 2
      // over the window.
      const int row = up ? top + i : bottom - i;
      const int source = up ? row + lines : row - lines;
      for (int column = left; column <= right; ++column) {
        if (source >= top && source <= bottom) {
          At(row, column)[0] = At(source, column)[0];
          At(row, column)[1] = At(source, column)[1];
        } else {
          Put(row, column, ' ', a);
        }
      }
    }
  }
};

// The promise of the change tracking: what the cells held at the last
// ClearChanges, scrolled as Scrolls() says, differs from the cells only
// inside the changed spans.
void ExpectChangesTracked(const VideoCells& cells, const PlainVideoMemory& shown, int step) {
  PlainVideoMemory scrolled = shown;
  // Attribute 7 is a filler: the real fill may differ, but uncovered rows must be marked changed
  // and are skipped below. Columns 1 to 80 suffice because scrolls of part of the width are not
  // recorded.
  for (const VideoCells::Scroll& scroll : cells.Scrolls())
    scrolled.Scroll(scroll.lines > 0, std::abs(scroll.lines), 7, scroll.top, 1, scroll.bottom, 80);
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (cells.Changed(row, column)) continue;
      const Cell cell = cells.At(row, column);
      ASSERT_EQ(cell.character, scrolled.At(row, column)[0])
          << "step " << step << " at " << row << "," << column;
      ASSERT_EQ(cell.attribute, scrolled.At(row, column)[1])
          << "step " << step << " at " << row << "," << column;
    }
}

TEST(VideoCells, HoldWhatVideoMemoryWouldHold) {
  // Random writes and scrolls, whole rows and parts of them, against the
  // plain model, with the changes cleared now and then as the console does;
  // the change tracking is checked against what the cells held when their
  // changes were last cleared. Runs of line feeds at the bottom of a
  // rectangle (one line at a time, as a listing scrolls) come often, so that
  // the rows of a rectangle are all changed in full now and then.
  std::mt19937 random(22);
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  VideoCells cells;
  PlainVideoMemory plain;
  // Starts out blank like the cells, so the tracking check holds before the first clearing as
  // well.
  PlainVideoMemory shown;
  for (int step = 0; step < 20000; ++step) {
    const auto a = static_cast<std::uint8_t>(pick(0, 255));
    // 0 is WriteAt, 1-2 PutRun, 3-4 Put, 5-8 a scroll, 9 a clearing and 10 a run of line feeds.
    const int what = pick(0, 10);
    if (what == 10) {
      const int top = pick(1, 25), bottom = pick(top, 25);
      for (int n = pick(1, 30); n > 0; --n) {
        cells.ScrollUp(1, a, top, 1, bottom, 80);
        plain.Scroll(true, 1, a, top, 1, bottom, 80);
        const std::string text(static_cast<std::size_t>(pick(0, 80)),
                               static_cast<char>(pick('a', 'c')));
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        cells.PutRun(bottom, 1, bytes, text.size(), a);
        for (std::size_t i = 0; i < text.size(); ++i)
          plain.Put(bottom, 1 + static_cast<int>(i), bytes[i], a);
      }
    } else if (what < 3) {
      std::string text(static_cast<std::size_t>(pick(1, 90)), ' ');
      for (char& c : text) c = static_cast<char>(pick('a', 'e'));
      // Starts may lie off the screen on any side, and up to 90 characters overrun a row even from
      // column 1.
      const int row = pick(-1, 26), column = pick(-3, 81);
      if (what == 0) {
        cells.WriteAt(text, row, column, a);
        for (std::size_t i = 0; i < text.size(); ++i) {
          const long cell = (row - 1L) * 80 + column - 1 + static_cast<long>(i);
          // Tested before dividing, because division rounds towards zero: cell -1 would otherwise
          // give row 1.
          if (cell >= 0 && cell < 2000)
            plain.Put(static_cast<int>(cell / 80) + 1, static_cast<int>(cell % 80) + 1,
                      static_cast<std::uint8_t>(text[i]), a);
        }
      } else {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        cells.PutRun(row, column, bytes, text.size(), a);
        // Unlike WriteAt, a run stops at column 80 instead of going on in the next row, and one
        // that starts left of column 1 draws nothing at all.
        for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) <= 80; ++i)
          if (column >= 1) plain.Put(row, column + static_cast<int>(i), bytes[i], a);
      }
    } else if (what < 5) {
      const int row = pick(0, 26), column = pick(0, 81);
      const auto c = static_cast<std::uint8_t>(pick('a', 'c'));
      cells.Put(row, column, c, a);
      plain.Put(row, column, c, a);
    } else if (what < 9) {
      const int top = pick(0, 25), bottom = pick(top, 26);
      const bool whole = pick(0, 2) > 0;
      const int left = whole ? 1 : pick(0, 80), right = whole ? 80 : pick(left, 81);
      // Reaches from 0 to one more than the window's height, so both ways of blanking it come up.
      const int lines = pick(0, bottom - top + 2);
      const bool up = pick(0, 1) == 1;
      if (up)
        cells.ScrollUp(lines, a, top, left, bottom, right);
      else
        cells.ScrollDown(lines, a, top, left, bottom, right);
      plain.Scroll(up, lines, a, top, left, bottom, right);
    } else {
      cells.ClearChanges();
      // The snapshot must be taken together with the clearing, since changes and scrolls are
      // counted from that moment.
      shown = plain;
    }
    ASSERT_EQ(cells.Memory(), plain.bytes) << "step " << step;
    ExpectChangesTracked(cells, shown, step);
  }
}

}  // namespace
}  // namespace echoreq
