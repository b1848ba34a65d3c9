/*
 * Keeps a text screen as character and attribute pairs in one flat array, with one change bit per
 * cell. Single writes go through Put, which marks only cells whose contents differ, while the
 * scrolls mark each cell of their rectangle without comparing. Clear is a scroll of the whole
 * screen. Change bits and the cursor flag accumulate until ClearChanges resets both.
 */
#include "platform/video.h"

#include <algorithm>
#include <cstring>

namespace echoreq {

VideoCells::VideoCells() {
  for (std::size_t i = 0; i < memory_.size(); i += 2) {
    memory_[i] = ' ';
    memory_[i + 1] = 7;
  }
  // Each cell starts as changed, so the first redraw covers the whole screen.
  changed_.set();
}

Cell VideoCells::At(int row, int column) const {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) return Cell{};
  const std::size_t offset = static_cast<std::size_t>(Index(row, column)) * 2;
  return Cell{memory_[offset], memory_[offset + 1]};
}

void VideoCells::Put(int row, int column, std::uint8_t character, std::uint8_t attribute) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) return;
  const int index = Index(row, column);
  const std::size_t offset = static_cast<std::size_t>(index) * 2;
  // An identical write adds no redraw work, but a change bit set earlier stays set.
  if (memory_[offset] == character && memory_[offset + 1] == attribute) return;
  memory_[offset] = character;
  memory_[offset + 1] = attribute;
  changed_.set(static_cast<std::size_t>(index));
}

void VideoCells::WriteAt(std::string_view text, int row, int column, std::uint8_t attribute) {
  constexpr long kCells = static_cast<long>(kScreenRows) * kScreenColumns;
  // The cell number may be negative: row 0, column 79 gives -2, so the first two bytes are skipped
  // and the third lands at row 1, column 1.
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
  // The count is compared with the clipped height: rows 20 to 30 become 20 to 25, so 8 lines
  // become 6.
  if (lines <= 0 || lines > height) lines = height;
  return true;
}

}  // namespace

// Row `row` columns left-right take row `source`'s cells, or blanks in
// `attribute` when `source` is 0; every cell of the segment counts as changed.
void VideoCells::MoveSegment(int row, int source, int left, int right, std::uint8_t attribute) {
  // Callers must pass a clipped rectangle, since Index checks no bounds.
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
  for (int column = left; column <= right; ++column)
    changed_.set(static_cast<std::size_t>(Index(row, column)));
}

void VideoCells::ScrollUp(int lines, std::uint8_t attribute, int top, int left, int bottom,
                          int right) {
  if (!ClipScroll(lines, top, left, bottom, right)) return;
  const int height = bottom - top + 1;
  if (left == 1 && right == kScreenColumns) {
    // Whole rows (the text window on every line feed at its bottom): one
    // block move, the new rows blanked, one mask for the changed cells.
    constexpr std::size_t kRowBytes = kScreenColumns * 2;
    std::uint8_t* first = memory_.data() + static_cast<std::size_t>(Index(top, 1)) * 2;
    const std::size_t kept = static_cast<std::size_t>(height - lines) * kRowBytes;
    // Source and target can overlap, hence memmove. Scrolling 25 rows by 1 moves 3840 bytes down
    // from offset 160 to 0.
    std::memmove(first, first + static_cast<std::size_t>(lines) * kRowBytes, kept);
    for (std::size_t i = kept; i < static_cast<std::size_t>(height) * kRowBytes; i += 2) {
      first[i] = ' ';
      first[i + 1] = attribute;
    }
    std::bitset<kScreenRows * kScreenColumns> rows;
    rows.set();
    // The right shift leaves one set bit per cell of the rectangle, and the left shift puts them
    // in place. Rows 3 to 24 keep 1760 bits, which end up at 160 to 1919.
    rows >>= static_cast<std::size_t>(kScreenRows - height) * kScreenColumns;
    changed_ |= rows << static_cast<std::size_t>(Index(top, 1));
    return;
  }
  // Going from the top, each source row is read before it is overwritten.
  for (int row = top; row <= bottom; ++row) {
    const int source = row + lines;
    MoveSegment(row, source <= bottom ? source : 0, left, right, attribute);
  }
}

void VideoCells::ScrollDown(int lines, std::uint8_t attribute, int top, int left, int bottom,
                            int right) {
  if (!ClipScroll(lines, top, left, bottom, right)) return;
  // From the bottom for the same reason: with rows 1 to 5 and 2 lines, row 5 takes row 3, row 4
  // takes row 2, row 3 takes row 1, then rows 2 and 1 are blanked.
  for (int row = bottom; row >= top; --row) {
    const int source = row - lines;
    MoveSegment(row, source >= top ? source : 0, left, right, attribute);
  }
}

void VideoCells::Clear(std::uint8_t attribute) {
  // A count of 0 becomes the full height, so nothing is kept. The cursor stays where it is.
  ScrollUp(0, attribute, 1, 1, kScreenRows, kScreenColumns);
}

void VideoCells::SetCursor(int row, int column) {
  row = std::clamp(row, 1, kScreenRows);
  column = std::clamp(column, 1, kScreenColumns);
  // Compared after clamping, so asking for row 30 while on row 25 in the same column is no move.
  if (row != cursor_row_ || column != cursor_column_) cursor_moved_ = true;
  cursor_row_ = row;
  cursor_column_ = column;
}

// A row outside the screen gives 80 spaces, through the check in At.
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
