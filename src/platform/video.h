// The 80 x 25 text-mode screen: cells of a character byte (code page 437)
// and an attribute byte, laid out as video memory (row r, column c at byte
// offset (r - 1) * 160 + (c - 1) * 2), the hardware cursor, and the BIOS
// window scrolls. Rows and columns count from 1.
//
// The cells keep a record of what changed so that the sysop's console can
// redraw only those cells.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace echoreq {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 7;
  bool operator==(const Cell&) const = default;
};

class VideoCells {
 public:
  VideoCells();

  // The cell at (row, column); a blank in attribute 7 outside the screen.
  Cell At(int row, int column) const;
  // Stores one cell; positions outside the screen are ignored.
  void Put(int row, int column, std::uint8_t character, std::uint8_t attribute);
  // Direct screen write: each byte of `text` with `attribute` from (row,
  // column) on, one cell after another through video memory, so a text that
  // runs past column 80 goes on at column 1 of the next row; cells that would
  // lie outside the 4000 bytes are dropped.
  void WriteAt(std::string_view text, int row, int column, std::uint8_t attribute);
  // BIOS scroll of the rectangle (top, left)-(bottom, right) by `lines`
  // (0 or more than the height blanks it); new lines are blanks in `attribute`.
  // Each row's part of the rectangle moves as one block, so scrolling the
  // whole text window on every line feed at the bottom stays cheap.
  void ScrollUp(int lines, std::uint8_t attribute, int top, int left, int bottom, int right);
  void ScrollDown(int lines, std::uint8_t attribute, int top, int left, int bottom, int right);
  // The whole screen to blanks in `attribute`.
  void Clear(std::uint8_t attribute = 7);

  void SetCursor(int row, int column);
  int CursorRow() const { return cursor_row_; }
  int CursorColumn() const { return cursor_column_; }

  // The 4000 bytes of video memory.
  const std::array<std::uint8_t, kScreenRows * kScreenColumns * 2>& Memory() const {
    return memory_;
  }

  // Change tracking for the console presenter.
  bool Changed(int row, int column) const { return changed_[Index(row, column)]; }
  bool AnyChanged() const { return changed_.any() || cursor_moved_; }
  void ClearChanges() {
    changed_.reset();
    cursor_moved_ = false;
  }

  // Text of one row (its 80 characters, code page 437 bytes), for tests.
  std::string RowText(int row) const;
  // Attributes of one row as bytes.
  std::string RowAttributes(int row) const;

 private:
  static int Index(int row, int column) { return (row - 1) * kScreenColumns + (column - 1); }
  void MoveSegment(int row, int source, int left, int right, std::uint8_t attribute);
  std::array<std::uint8_t, kScreenRows * kScreenColumns * 2> memory_{};
  std::bitset<kScreenRows * kScreenColumns> changed_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  bool cursor_moved_ = false;
};

}  // namespace echoreq
