// The local screen's cell store as the interpreter sees it: the text window,
// the cursor, the current attribute and the operations that change cells.
// It knows nothing of escape codes; the interpreter (interpreter.cpp), the
// engine of the screen-code tokenizer, decides what to call. Every cursor
// move and every area it touches is kept inside the window, so nothing
// outside the window is ever written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "protocol/video.h"

namespace echoreq {

class ScreenWriter {
 public:
  explicit ScreenWriter(VideoCells& cells) : cells_(cells) {}

  // The window rows 1-23 over the full width; the cursor and the saved
  // cursor at its top-left corner.
  void ResetWindow();

  std::uint8_t attribute = 7;
  bool insert_mode = false;

  int Row() const { return row_; }
  int Column() const { return column_; }
  int Top() const { return top_; }
  int Bottom() const { return bottom_; }
  int Left() const { return left_; }
  int Right() const { return right_; }

  // A shown character: in insert mode the rest of the row first moves one
  // cell right; then the cell, then the advance (wrapping and scrolling).
  void ShowCharacter(std::uint8_t character) {
    if (insert_mode) ShiftRight();
    cells_.Put(row_, column_, character, attribute);
    Advance();
  }
  // Characters shown one after another outside insert mode: as many as fit
  // before the right edge are stored at once, then the advance, the same as
  // ShowCharacter on each. Returns how many it took (at least one).
  std::size_t ShowRun(const std::uint8_t* characters, std::size_t count) {
    const std::size_t taken = std::min(count, static_cast<std::size_t>(right_ - column_ + 1));
    cells_.PutRun(row_, column_, characters, taken, attribute);
    column_ += static_cast<int>(taken);
    if (column_ > right_) {
      column_ = left_;
      LineFeed();
    }
    return taken;
  }
  // The cell at the cursor without the insert shift, then the advance.
  void WriteCharacter(std::uint8_t character) {
    cells_.Put(row_, column_, character, attribute);
    Advance();
  }
  void CarriageReturn() { column_ = left_; }
  // One row down; at the bottom the window scrolls up one line instead.
  void LineFeed();
  // Destructive backspace; nothing at the left edge.
  void Backspace();
  // The next multiple of 8 (1 to 8, 8 to 16), at most the right edge.
  void Tab();

  // Moves with clamping to the window (screen coordinates).
  void MoveTo(int row, int column);
  void MoveBy(int rows, int columns) { MoveTo(row_ + rows, column_ + columns); }
  void SaveCursor();
  void RestoreCursor();

  // Blanks the window in the current attribute, cursor to its top-left.
  void ClearWindow();
  // From the cursor to the right edge: spaces in the current attribute.
  void EraseToEndOfRow();
  // The cells right of the cursor move one left; a space enters at the right edge.
  void DeleteCharacter();
  // BIOS scrolls of a rectangle whose corners are forced into the window
  // (0 lines blanks it).
  void ScrollArea(bool up, int lines, std::uint8_t fill, int top, int left, int bottom, int right);
  // The rectangle from the cursor to (bottom, right), forced into the window,
  // filled with `character` in `fill`.
  void FillArea(std::uint8_t character, std::uint8_t fill, int bottom, int right);

 private:
  void Advance() {
    if (++column_ > right_) {
      column_ = left_;
      LineFeed();
    }
  }
  void ShiftRight();
  void ScrollWindowUp();
  int ClampRow(int row) const;
  int ClampColumn(int column) const;

  VideoCells& cells_;
  int top_ = 1;
  int left_ = 1;
  int bottom_ = 23;
  int right_ = kScreenColumns;
  int row_ = 1;
  int column_ = 1;
  int saved_row_ = 1;
  int saved_column_ = 1;
};

}  // namespace echoreq
