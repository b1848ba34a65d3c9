/*
 * Checks that scrolling and writing stay inside their bounds on the screen grid, which counts from
 * 1.
 */
#include "platform/video.h"

#include <gtest/gtest.h>

namespace echoreq {
namespace {

TEST(VideoCells, ScrollUpMovesRowsAndBlanksTheLast) {
  VideoCells cells;
  cells.WriteAt("one", 1, 1, 7);
  cells.WriteAt("two", 2, 1, 7);
  cells.WriteAt("status", 24, 1, 27);
  // Only rows 1 to 23 move, so the status row below stays; 30 is the attribute of the blanked row.
  cells.ScrollUp(1, 30, 1, 1, 23, 80);
  EXPECT_EQ(cells.RowText(1).substr(0, 3), "two");
  EXPECT_EQ(cells.At(23, 1), (Cell{' ', 30}));
  EXPECT_EQ(cells.RowText(24).substr(0, 6), "status");
}

TEST(VideoCells, WriteAtStopsAtColumn80) {
  VideoCells cells;
  // a lands in column 79, b in column 80, and c is dropped.
  cells.WriteAt("abc", 25, 79, 27);
  EXPECT_EQ(cells.At(25, 80).character, 'b');
  EXPECT_EQ(cells.At(1, 1).character, ' ');  // nothing wrapped into memory past the row
}

}  // namespace
}  // namespace echoreq
