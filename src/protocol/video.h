// The 80 x 25 text-mode screen: cells of a character byte (code page 437)
// and an attribute byte, each row's 80 cells laid out as in video memory
// (column c at byte (c - 1) * 2 of the row; Memory() puts the rows
// together at (r - 1) * 160), the hardware cursor, and the BIOS window
// scrolls. Rows and columns count from 1.
//
// The cells keep a record of what changed so that the sysop's console can
// redraw only that: per row the span of columns that changed, and the
// scrolls of whole rows, which the console repeats as its own scrolls.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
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

  // Whether the cells are kept (they are from the start). Where nobody can
  // see them, the machine stops keeping them: every write and scroll is then
  // skipped and the cells keep what they held. Whoever drives the cells
  // keeps its own state (the interpreter its cursor, attribute and window),
  // so that state stays exact either way; the cursor here is kept too.
  void KeepCells(bool keep) { kept_ = keep; }
  bool CellsKept() const { return kept_; }

  // The cell at (row, column); a blank in attribute 7 outside the screen.
  Cell At(int row, int column) const;
  // Stores one cell; positions outside the screen are ignored. (Inline: the
  // interpreter stores every character it shows through here.)
  void Put(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    if (!kept_ || row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) return;
    std::uint8_t* cell = RowMemory(row) + static_cast<std::size_t>(column - 1) * 2;
    if (cell[0] == character && cell[1] == attribute) return;
    cell[0] = character;
    cell[1] = attribute;
    Mark(row, column, column);
  }
  // Stores `count` characters in `attribute` from (row, column) on, within
  // the row: the same as Put on each. Positions outside the screen are
  // ignored.
  void PutRun(int row, int column, const std::uint8_t* characters, std::size_t count,
              std::uint8_t attribute) {
    if (!kept_ || row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) return;
    count = std::min(count, static_cast<std::size_t>(kScreenColumns - column + 1));
    std::uint8_t* cell = RowMemory(row) + static_cast<std::size_t>(column - 1) * 2;
    const Span& span = spans_[static_cast<std::size_t>(row)];
    if (span.first <= column && column + static_cast<int>(count) - 1 <= span.last) {
      // Changed already (a row that scrolled in, a row written again): the
      // cells are stored without being compared first.
      StoreRun(cell, characters, count, attribute);
      return;
    }
    // Four cells compared at a time: most often they hold the text already
    // (the status row's fields, written after every text).
    std::size_t first = count, last = 0, i = 0;
    if constexpr (std::endian::native == std::endian::little) {
      for (; i + 4 <= count; i += 4) {
        const std::uint64_t wanted = Spread4(characters + i, attribute);
        std::uint64_t held;
        std::memcpy(&held, cell + i * 2, 8);
        if (held == wanted) continue;
        std::memcpy(cell + i * 2, &wanted, 8);
        const std::uint64_t differ = held ^ wanted;
        if (first == count) first = i + static_cast<std::size_t>(std::countr_zero(differ)) / 16;
        last = i + static_cast<std::size_t>(63 - std::countl_zero(differ)) / 16;
      }
    }
    for (; i < count; ++i) {
      std::uint8_t* const at = cell + i * 2;
      if (at[0] == characters[i] && at[1] == attribute) continue;
      at[0] = characters[i];
      at[1] = attribute;
      if (first == count) first = i;
      last = i;
    }
    if (first < count) Mark(row, column + static_cast<int>(first), column + static_cast<int>(last));
  }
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

  // The 160 bytes of a row's cells (character, attribute, character, ...).
  const std::uint8_t* RowCells(int row) const {
    return memory_.data() + std::size_t{rows_[static_cast<std::size_t>(row)]} * kRowBytes;
  }
  // What a row holds, as a number: the same as at an earlier time only if
  // nothing was written to the row and no other row's cells came in its
  // place since (its place in memory, and the writes to that place). A
  // field written after every text is left alone while it stays the same.
  std::uint64_t RowVersion(int row) const {
    const std::size_t place = rows_[static_cast<std::size_t>(row)];
    return std::uint64_t{place} << 58 | (writes_[place] & ((std::uint64_t{1} << 58) - 1));
  }
  // The 4000 bytes of video memory, put together row after row.
  std::array<std::uint8_t, kScreenRows * kScreenColumns * 2> Memory() const;

  // Change tracking for the console presenter. A scroll of whole rows (the
  // full width, fewer lines than the rectangle's height) is recorded rather
  // than marked: what the console showed at the last ClearChanges, scrolled
  // as Scrolls() says in their order, differs from the cells only inside the
  // changed spans. Every other change marks its cells.
  struct Span {
    int first = kScreenColumns + 1;  // first > last: nothing changed
    int last = 0;
    bool Empty() const { return first > last; }
  };
  struct Scroll {
    int top;
    int bottom;
    int lines;  // up when positive, down when negative
  };
  // The columns of `row` (1-25) that changed, first to last.
  Span ChangedSpan(int row) const { return spans_[static_cast<std::size_t>(row)]; }
  bool Changed(int row, int column) const {
    const Span& span = spans_[static_cast<std::size_t>(row)];
    return span.first <= column && column <= span.last;
  }
  // At most this many scrolls are recorded; past them every cell counts as
  // changed (the console then draws everything once).
  static constexpr std::size_t kMaxScrolls = 8;
  // The recorded scrolls, oldest first.
  std::span<const Scroll> Scrolls() const { return {scrolls_.data(), scroll_count_}; }
  bool AnyChanged() const { return cells_changed_ || cursor_moved_; }
  void ClearChanges();

  // Text of one row (its 80 characters, code page 437 bytes), for tests.
  std::string RowText(int row) const;
  // Attributes of one row as bytes.
  std::string RowAttributes(int row) const;

 private:
  static constexpr std::size_t kRowBytes = kScreenColumns * 2;
  // The cells of a row to be written: every write goes through here, and
  // counts as one in the row's version.
  std::uint8_t* RowMemory(int row) {
    const std::size_t place = rows_[static_cast<std::size_t>(row)];
    ++writes_[place];
    return memory_.data() + place * kRowBytes;
  }
  // Four characters spread to the even bytes of eight, the attribute in the
  // odd ones: four cells as a little-endian word.
  static std::uint64_t Spread4(const std::uint8_t* characters, std::uint8_t attribute) {
    std::uint32_t four;
    std::memcpy(&four, characters, 4);
    std::uint64_t eight = four;
    eight = (eight | eight << 16) & 0x0000FFFF0000FFFF;
    eight = (eight | eight << 8) & 0x00FF00FF00FF00FF;
    return eight | attribute * std::uint64_t{0x0100010001000100};
  }
  // `count` cells of `characters` in `attribute` from `cell` on, none
  // compared.
  static void StoreRun(std::uint8_t* cell, const std::uint8_t* characters, std::size_t count,
                       std::uint8_t attribute) {
    std::size_t i = 0;
#if defined(__has_builtin) && __has_builtin(__builtin_shufflevector)
    // Sixteen characters interleaved with sixteen attributes: 32 bytes of
    // cells in two stores (the compiler's vector operations).
    using Bytes = std::uint8_t __attribute__((vector_size(16)));
    const Bytes attributes16 = Bytes{} + attribute;
    for (; i + 16 <= count; i += 16) {
      Bytes sixteen;
      std::memcpy(&sixteen, characters + i, 16);
      const Bytes low = __builtin_shufflevector(sixteen, attributes16, 0, 16, 1, 17, 2, 18, 3, 19,
                                                4, 20, 5, 21, 6, 22, 7, 23);
      const Bytes high = __builtin_shufflevector(sixteen, attributes16, 8, 24, 9, 25, 10, 26, 11,
                                                 27, 12, 28, 13, 29, 14, 30, 15, 31);
      std::memcpy(cell + i * 2, &low, 16);
      std::memcpy(cell + i * 2 + 16, &high, 16);
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
      for (; i + 4 <= count; i += 4) {
        const std::uint64_t eight = Spread4(characters + i, attribute);
        std::memcpy(cell + i * 2, &eight, 8);
      }
    }
    for (; i < count; ++i) {
      cell[i * 2] = characters[i];
      cell[i * 2 + 1] = attribute;
    }
  }
  void Mark(int row, int first, int last) {
    Span& span = spans_[static_cast<std::size_t>(row)];
    if (first < span.first) span.first = first;
    if (last > span.last) span.last = last;
    if (span.first == 1 && span.last == kScreenColumns) full_rows_ |= RowBit(row);
    cells_changed_ = true;
  }
  static std::uint32_t RowBit(int row) {
    return std::uint32_t{1} << row;
  }
  // The bits of rows top-bottom.
  static std::uint32_t RowBits(int top, int bottom) {
    return (std::uint32_t{2} << bottom) - (std::uint32_t{1} << top);
  }
  void MoveSegment(int row, int source, int left, int right, std::uint8_t attribute);
  // Whole rows top-bottom by `lines` (up when positive, 0 < |lines| < height).
  void ScrollRows(int top, int bottom, int lines, std::uint8_t attribute);
  void RecordScroll(int top, int bottom, int lines);
  bool RowsChangedInFull(int top, int bottom) const;

  // The rows in the order of their memory, not of the screen: a scroll of
  // whole rows moves only the rows' places in rows_.
  std::array<std::uint8_t, kScreenRows * kScreenColumns * 2> memory_{};
  std::array<std::uint8_t, kScreenRows + 1> rows_{};  // the place of each row; [0] unused
  std::array<std::uint64_t, kScreenRows> writes_{};   // by place: the writes to it
  std::array<Span, kScreenRows + 1> spans_{};         // by row; [0] unused
  // A bit (1 << row) for every row whose span is the whole row: a scroll of
  // rows that are all changed in full moves no span and records nothing.
  std::uint32_t full_rows_ = 0;
  std::array<Scroll, kMaxScrolls> scrolls_{};
  std::size_t scroll_count_ = 0;
  bool cells_changed_ = false;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  bool cursor_moved_ = false;
  bool kept_ = true;
};

}  // namespace echoreq
