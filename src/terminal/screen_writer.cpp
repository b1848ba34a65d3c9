/*
 * Carries out cursor moves, scrolls and fills on the video cells, within a window that starts as
 * rows 1 to 23. Operations share one cursor, one saved cursor and the current attribute, which
 * colours the blanks they leave unless a fill is passed in. Coordinates from outside are clamped
 * before use, so later steps can rely on the cursor being inside the window.
 */
#include "terminal/screen_writer.h"

#include <algorithm>

namespace echoreq {

void ScreenWriter::ResetWindow() {
  // The window asked for is rows 1-23 over the whole width; a window that
  // does not fit on the screen would fall back to all 80 x 25 cells.
  constexpr int kLeft = 1, kTop = 1, kRight = kScreenColumns, kBottom = 23;
  static_assert(kLeft <= kRight && kTop <= kBottom && kRight <= kScreenColumns &&
                kBottom <= kScreenRows);
  left_ = kLeft;
  top_ = kTop;
  right_ = kRight;
  bottom_ = kBottom;
  row_ = saved_row_ = top_;
  column_ = saved_column_ = left_;
}

int ScreenWriter::ClampRow(int row) const {
  return std::clamp(row, top_, bottom_);
}
int ScreenWriter::ClampColumn(int column) const {
  return std::clamp(column, left_, right_);
}

void ScreenWriter::LineFeed() {
  if (row_ < bottom_) {
    ++row_;
    return;
  }
  row_ = bottom_;
  ScrollWindowUp();
}

void ScreenWriter::ScrollWindowUp() {
  cells_.ScrollUp(1, attribute, top_, left_, bottom_, right_);
}

void ScreenWriter::Backspace() {
  if (column_ <= left_) return;
  --column_;
  cells_.Put(row_, column_, ' ', attribute);
}

void ScreenWriter::Tab() {
  column_ = std::min(column_ / 8 * 8 + 8, right_);
}

void ScreenWriter::MoveTo(int row, int column) {
  row_ = ClampRow(row);
  column_ = ClampColumn(column);
}

void ScreenWriter::SaveCursor() {
  saved_row_ = row_;
  saved_column_ = column_;
}

// No clamping is needed: the saved position was itself a cursor position inside the window.
// Without an earlier save this goes to the top-left corner.
void ScreenWriter::RestoreCursor() {
  row_ = saved_row_;
  column_ = saved_column_;
}

void ScreenWriter::ClearWindow() {
  // A scroll by 0 lines blanks the whole area.
  cells_.ScrollUp(0, attribute, top_, left_, bottom_, right_);
  row_ = top_;
  column_ = left_;
}

void ScreenWriter::EraseToEndOfRow() {
  for (int column = column_; column <= right_; ++column) cells_.Put(row_, column, ' ', attribute);
}

// Copies from left to right, so each cell is read before it is overwritten.
void ScreenWriter::DeleteCharacter() {
  for (int column = column_; column < right_; ++column) {
    const Cell next = cells_.At(row_, column + 1);
    cells_.Put(row_, column, next.character, next.attribute);
  }
  cells_.Put(row_, right_, ' ', attribute);
}

// Runs from the right edge back to the cursor; the other direction would smear one cell along the
// row. The last cell's content is lost, and the cursor's cell keeps its old content until the
// caller overwrites it.
void ScreenWriter::ShiftRight() {
  for (int column = right_; column > column_; --column) {
    const Cell previous = cells_.At(row_, column - 1);
    cells_.Put(row_, column, previous.character, previous.attribute);
  }
}

// Each corner is clamped on its own: rows 0 to 30 become 1 to 23.
void ScreenWriter::ScrollArea(bool up, int lines, std::uint8_t fill, int top, int left, int bottom,
                              int right) {
  top = ClampRow(top);
  bottom = ClampRow(bottom);
  left = ClampColumn(left);
  right = ClampColumn(right);
  if (up)
    cells_.ScrollUp(lines, fill, top, left, bottom, right);
  else
    cells_.ScrollDown(lines, fill, top, left, bottom, right);
}

// A corner above or left of the cursor leaves the loops nothing to fill. The cursor does not move.
void ScreenWriter::FillArea(std::uint8_t character, std::uint8_t fill, int bottom, int right) {
  bottom = ClampRow(bottom);
  right = ClampColumn(right);
  for (int row = row_; row <= bottom; ++row)
    for (int column = column_; column <= right; ++column) cells_.Put(row, column, character, fill);
}

}  // namespace echoreq
