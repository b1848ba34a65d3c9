// A terminal's answers to the door's "where is the cursor" (ESC [6n), taken
// out of what the caller sends: ESC [ row ; column R.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace echoreq {

struct CursorPosition {
  int row = 0;
  int column = 0;
  bool operator==(const CursorPosition&) const = default;
};

// Rows and columns are read up to this; a longer number reads as this.
inline constexpr int kLargestPosition = 9999;

// Separates the answers the door is owed from the caller's keys. Every byte
// is a key once `expected` answers have come. The bytes of an answer that
// has begun are held back until it is complete (and dropped) or turns out to
// be something else (and becomes keys, in order).
class CursorReportFilter {
 public:
  explicit CursorReportFilter(int expected = 0) : expected_(expected) {}

  // One byte from the caller; what is known to be keys is appended to `keys`.
  void Feed(char c, std::string& keys);
  // What has begun becomes keys.
  void GiveUp(std::string& keys);

  // True while bytes are held back for an answer that has begun.
  bool Begun() const { return !held_.empty(); }
  // True while answers are owed or one has begun: the filter has work.
  bool Active() const { return Owed() > 0 || Begun(); }
  int Owed() const { return expected_ - static_cast<int>(answers_.size()); }
  const std::vector<CursorPosition>& answers() const { return answers_; }

 private:
  enum class Part { kBracket, kRow, kColumn };

  int expected_;
  std::vector<CursorPosition> answers_;
  std::string held_;  // an answer begun: ESC, "[", digits, ";", digits
  Part part_ = Part::kBracket;
  CursorPosition reading_;
  bool digits_ = false;  // the number being read has a digit
};

}  // namespace echoreq
