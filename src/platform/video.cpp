#include "platform/video.h"

#include <algorithm>

namespace echoreq {

VideoCells::VideoCells() {
  for (std::size_t i = 0; i < memory_.size(); i += 2) {
    memory_[i] = ' ';
    memory_[i + 1] = 7;
  }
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
  if (memory_[offset] == character && memory_[offset + 1] == attribute) return;
  memory_[offset] = character;
  memory_[offset + 1] = attribute;
  changed_.set(static_cast<std::size_t>(index));
}

void VideoCells::WriteAt(std::string_view text, int row, int column, std::uint8_t attribute) {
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

void VideoCells::ScrollUp(int lines, std::uint8_t attribute, int top, int left, int bottom,
                          int right) {
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, kScreenRows);
  right = std::min(right, kScreenColumns);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  for (int row = top; row <= bottom; ++row) {
    const int source = row + lines;
    for (int column = left; column <= right; ++column) {
      if (source <= bottom) {
        const Cell cell = At(source, column);
        Put(row, column, cell.character, cell.attribute);
      } else {
        Put(row, column, ' ', attribute);
      }
    }
  }
}

void VideoCells::ScrollDown(int lines, std::uint8_t attribute, int top, int left, int bottom,
                            int right) {
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, kScreenRows);
  right = std::min(right, kScreenColumns);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  for (int row = bottom; row >= top; --row) {
    const int source = row - lines;
    for (int column = left; column <= right; ++column) {
      if (source >= top) {
        const Cell cell = At(source, column);
        Put(row, column, cell.character, cell.attribute);
      } else {
        Put(row, column, ' ', attribute);
      }
    }
  }
}

void VideoCells::Clear(std::uint8_t attribute) {
  ScrollUp(0, attribute, 1, 1, kScreenRows, kScreenColumns);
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
