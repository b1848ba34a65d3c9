#include "protocol/video.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace echoreq {

VideoCells::VideoCells() {
  for (int row = 1; row <= kScreenRows; ++row)
    rows_[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(row - 1);
  for (std::size_t i = 0; i < memory_.size(); i += 2) {
    memory_[i] = ' ';
    memory_[i + 1] = 7;
  }
  for (int row = 1; row <= kScreenRows; ++row) Mark(row, 1, kScreenColumns);
}

Cell VideoCells::At(int row, int column) const {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) return Cell{};
  const std::uint8_t* cell = RowCells(row) + static_cast<std::size_t>(column - 1) * 2;
  return Cell{cell[0], cell[1]};
}

std::array<std::uint8_t, kScreenRows * kScreenColumns * 2> VideoCells::Memory() const {
  std::array<std::uint8_t, kScreenRows * kScreenColumns * 2> memory;
  for (int row = 1; row <= kScreenRows; ++row)
    std::memcpy(memory.data() + static_cast<std::size_t>(row - 1) * kRowBytes, RowCells(row),
                kRowBytes);
  return memory;
}

void VideoCells::WriteAt(std::string_view text, int row, int column, std::uint8_t attribute) {
  if (!kept_) return;
  constexpr long kCells = static_cast<long>(kScreenRows) * kScreenColumns;
  long cell = (static_cast<long>(row) - 1) * kScreenColumns + (static_cast<long>(column) - 1);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t left = text.size();
  if (cell < 0) {
    // What lies before the screen is dropped.
    const auto before = static_cast<std::size_t>(-cell);
    if (before >= left) return;
    bytes += before;
    left -= before;
    cell = 0;
  }
  // A row's part at a time, the same as Put on each cell.
  while (left > 0 && cell < kCells) {
    const int at_column = static_cast<int>(cell % kScreenColumns) + 1;
    const std::size_t piece =
        std::min(left, static_cast<std::size_t>(kScreenColumns - at_column + 1));
    PutRun(static_cast<int>(cell / kScreenColumns) + 1, at_column, bytes, piece, attribute);
    bytes += piece;
    left -= piece;
    cell += static_cast<long>(piece);
  }
}

namespace {

// The rectangle cut to the screen, and a line count of 0 or more than its
// height made its height (the whole rectangle blanked). False: nothing left.
bool ClipScroll(int& lines, int& top, int& left, int& bottom, int& right) {
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, kScreenRows);
  right = std::min(right, kScreenColumns);
  if (top > bottom || left > right) return false;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  return true;
}

}  // namespace

// Row `row` columns left-right take row `source`'s cells, or blanks in
// `attribute` when `source` is 0; the segment counts as changed.
void VideoCells::MoveSegment(int row, int source, int left, int right, std::uint8_t attribute) {
  const std::size_t width = static_cast<std::size_t>(right - left + 1);
  std::uint8_t* to = RowMemory(row) + static_cast<std::size_t>(left - 1) * 2;
  if (source > 0) {
    std::memmove(to, RowCells(source) + static_cast<std::size_t>(left - 1) * 2, width * 2);
  } else {
    for (std::size_t i = 0; i < width * 2; i += 2) {
      to[i] = ' ';
      to[i + 1] = attribute;
    }
  }
  Mark(row, left, right);
}

void VideoCells::ScrollRows(int top, int bottom, int lines, std::uint8_t attribute) {
  const auto count = static_cast<std::size_t>(lines > 0 ? lines : -lines);
  const auto kept = static_cast<std::size_t>(bottom - top + 1) - count;
  // The kept rows move to their new places with their change spans; the
  // rows that scroll out come in on the other side, blanked and changed in
  // full. Only the rows' places move, not their cells.
  const auto first = static_cast<std::size_t>(top);
  const std::size_t from = lines > 0 ? first + count : first;
  const std::size_t to = lines > 0 ? first : first + count;
  const std::size_t fresh = lines > 0 ? first + kept : first;
  std::array<std::uint8_t, kScreenRows> out{};
  std::memcpy(out.data(), &rows_[lines > 0 ? first : first + kept], count);
  std::memmove(&rows_[to], &rows_[from], kept);
  std::memcpy(&rows_[fresh], out.data(), count);
  // Rows that are all changed in full keep their spans wherever they move
  // (as a listing scrolls line after line within one frame).
  const std::uint32_t rectangle = RowBits(top, bottom);
  if ((full_rows_ & rectangle) != rectangle) {
    std::memmove(&spans_[to], &spans_[from], kept * sizeof(Span));
    for (std::size_t row = to; row < to + kept; ++row) {
      const Span& span = spans_[row];
      const std::uint32_t bit = RowBit(static_cast<int>(row));
      full_rows_ =
          span.first == 1 && span.last == kScreenColumns ? full_rows_ | bit : full_rows_ & ~bit;
    }
  }
  std::uint64_t blanks = 0;
  for (int i = 0; i < 8; i += 2)
    blanks |= (std::uint64_t{' '} | std::uint64_t{attribute} << 8) << i * 8;
  for (std::size_t row = fresh; row < fresh + count; ++row) {
    std::uint8_t* blank = RowMemory(static_cast<int>(row));
    if constexpr (std::endian::native == std::endian::little) {
      for (std::size_t i = 0; i < kRowBytes; i += 8) std::memcpy(blank + i, &blanks, 8);
    } else {
      for (std::size_t i = 0; i < kRowBytes; i += 2) {
        blank[i] = ' ';
        blank[i + 1] = attribute;
      }
    }
    Mark(static_cast<int>(row), 1, kScreenColumns);
  }
  RecordScroll(top, bottom, lines);
}

bool VideoCells::RowsChangedInFull(int top, int bottom) const {
  const std::uint32_t rectangle = RowBits(top, bottom);
  return (full_rows_ & rectangle) == rectangle;
}

void VideoCells::RecordScroll(int top, int bottom, int lines) {
  // Rows that are changed in full need no scroll on the console: they are
  // drawn anew whatever it showed. That holds for this scroll and for the
  // last ones recorded, which leave every row outside their rectangle alone.
  if (RowsChangedInFull(top, bottom)) {
    while (scroll_count_ > 0 &&
           RowsChangedInFull(scrolls_[scroll_count_ - 1].top, scrolls_[scroll_count_ - 1].bottom))
      --scroll_count_;
    return;
  }
  if (scroll_count_ > 0) {
    // Line after line in the same direction adds up to one scroll.
    Scroll& last = scrolls_[scroll_count_ - 1];
    if (last.top == top && last.bottom == bottom && (last.lines > 0) == (lines > 0)) {
      last.lines += lines;
      return;
    }
  }
  if (scroll_count_ == kMaxScrolls) {
    for (int row = 1; row <= kScreenRows; ++row) Mark(row, 1, kScreenColumns);
    scroll_count_ = 0;
    return;
  }
  scrolls_[scroll_count_++] = Scroll{top, bottom, lines};
}

void VideoCells::ScrollUp(int lines, std::uint8_t attribute, int top, int left, int bottom,
                          int right) {
  if (!kept_ || !ClipScroll(lines, top, left, bottom, right)) return;
  if (left == 1 && right == kScreenColumns && lines < bottom - top + 1) {
    ScrollRows(top, bottom, lines, attribute);
    return;
  }
  for (int row = top; row <= bottom; ++row) {
    const int source = row + lines;
    MoveSegment(row, source <= bottom ? source : 0, left, right, attribute);
  }
}

void VideoCells::ScrollDown(int lines, std::uint8_t attribute, int top, int left, int bottom,
                            int right) {
  if (!kept_ || !ClipScroll(lines, top, left, bottom, right)) return;
  if (left == 1 && right == kScreenColumns && lines < bottom - top + 1) {
    ScrollRows(top, bottom, -lines, attribute);
    return;
  }
  for (int row = bottom; row >= top; --row) {
    const int source = row - lines;
    MoveSegment(row, source >= top ? source : 0, left, right, attribute);
  }
}

void VideoCells::Clear(std::uint8_t attribute) {
  ScrollUp(0, attribute, 1, 1, kScreenRows, kScreenColumns);
}

void VideoCells::ClearChanges() {
  spans_.fill(Span{});
  full_rows_ = 0;
  scroll_count_ = 0;
  cells_changed_ = false;
  cursor_moved_ = false;
}

void VideoCells::SetCursor(int row, int column) {
  row = std::clamp(row, 1, kScreenRows);
  column = std::clamp(column, 1, kScreenColumns);
  if (row != cursor_row_ || column != cursor_column_) cursor_moved_ = true;
  cursor_row_ = row;
  cursor_column_ = column;
}

std::string VideoCells::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text.push_back(static_cast<char>(At(row, column).character));
  return text;
}

std::string VideoCells::RowAttributes(int row) const {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text.push_back(static_cast<char>(At(row, column).attribute));
  return text;
}

}  // namespace echoreq
