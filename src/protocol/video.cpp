#include "protocol/video.h"

#include <algorithm>
#include <cstring>

namespace echoreq {

VideoCells::VideoCells() {
  for (std::size_t i = 0; i < memory_.size(); i += 2) {
    memory_[i] = ' ';
    memory_[i + 1] = 7;
  }
  for (int row = 1; row <= kScreenRows; ++row) Mark(row, 1, kScreenColumns);
}

Cell VideoCells::At(int row, int column) const {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) return Cell{};
  const std::size_t offset = static_cast<std::size_t>(Index(row, column)) * 2;
  return Cell{memory_[offset], memory_[offset + 1]};
}

void VideoCells::WriteAt(std::string_view text, int row, int column, std::uint8_t attribute) {
  if (!kept_) return;
  constexpr long kCells = static_cast<long>(kScreenRows) * kScreenColumns;
  long cell = (static_cast<long>(row) - 1) * kScreenColumns + (static_cast<long>(column) - 1);
  for (char c : text) {
    if (cell >= kCells) break;
    if (cell >= 0) {
      Put(static_cast<int>(cell / kScreenColumns) + 1, static_cast<int>(cell % kScreenColumns) + 1,
          static_cast<std::uint8_t>(c), attribute);
    }
    ++cell;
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
  std::uint8_t* to = memory_.data() + static_cast<std::size_t>(Index(row, left)) * 2;
  if (source > 0) {
    std::memmove(to, memory_.data() + static_cast<std::size_t>(Index(source, left)) * 2, width * 2);
  } else {
    for (std::size_t i = 0; i < width * 2; i += 2) {
      to[i] = ' ';
      to[i + 1] = attribute;
    }
  }
  Mark(row, left, right);
}

void VideoCells::ScrollRows(int top, int bottom, int lines, std::uint8_t attribute) {
  constexpr std::size_t kRowBytes = kScreenColumns * 2;
  const int count = lines > 0 ? lines : -lines;
  const int kept = bottom - top + 1 - count;
  // The kept rows as one block move; their change spans go with them, and
  // the rows that come in are changed in full.
  const int from = lines > 0 ? top + count : top;
  const int to = lines > 0 ? top : top + count;
  const int fresh = lines > 0 ? bottom - count + 1 : top;
  std::memmove(memory_.data() + static_cast<std::size_t>(Index(to, 1)) * 2,
               memory_.data() + static_cast<std::size_t>(Index(from, 1)) * 2,
               static_cast<std::size_t>(kept) * kRowBytes);
  std::memmove(&spans_[static_cast<std::size_t>(to)], &spans_[static_cast<std::size_t>(from)],
               static_cast<std::size_t>(kept) * sizeof(Span));
  std::uint8_t* blank = memory_.data() + static_cast<std::size_t>(Index(fresh, 1)) * 2;
  for (std::size_t i = 0; i < static_cast<std::size_t>(count) * kRowBytes; i += 2) {
    blank[i] = ' ';
    blank[i + 1] = attribute;
  }
  for (int row = fresh; row < fresh + count; ++row) Mark(row, 1, kScreenColumns);
  RecordScroll(top, bottom, lines);
}

bool VideoCells::RowsChangedInFull(int top, int bottom) const {
  for (int row = top; row <= bottom; ++row) {
    const Span& span = spans_[static_cast<std::size_t>(row)];
    if (span.first != 1 || span.last != kScreenColumns) return false;
  }
  return true;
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
