#include "protocol/cursor_report.h"

namespace echoreq {
namespace {

constexpr char kEscape = '\x1b';
// An answer is at most ESC [, two numbers of ten digits, ";" and "R"; what
// grows longer is no answer.
constexpr std::size_t kLongestAnswer = 24;

// `value` with the decimal digit `c` appended, at most kLargestPosition.
int Appended(int value, char c) {
  if (value >= kLargestPosition) return kLargestPosition;
  const int next = value * 10 + (c - '0');
  return next < kLargestPosition ? next : kLargestPosition;
}

}  // namespace

void CursorReportFilter::Feed(char c, std::string& keys) {
  if (held_.empty()) {
    if (c == kEscape && Owed() > 0) {
      held_.push_back(c);
      part_ = Part::kBracket;
      reading_ = {};
      digits_ = false;
    } else {
      keys.push_back(c);
    }
    return;
  }
  bool fits = false;
  switch (part_) {
    case Part::kBracket:
      if (c == '[') {
        part_ = Part::kRow;
        fits = true;
      }
      break;
    case Part::kRow:
    case Part::kColumn: {
      int& number = part_ == Part::kRow ? reading_.row : reading_.column;
      if (c >= '0' && c <= '9') {
        number = Appended(number, c);
        digits_ = true;
        fits = held_.size() < kLongestAnswer;
      } else if (c == ';' && part_ == Part::kRow && digits_) {
        part_ = Part::kColumn;
        digits_ = false;
        fits = true;
      } else if (c == 'R' && part_ == Part::kColumn && digits_) {
        answers_.push_back(reading_);
        held_.clear();
        return;
      }
      break;
    }
  }
  if (fits) {
    held_.push_back(c);
    return;
  }
  // Not an answer: what was held is keys, and this byte is looked at anew
  // (it may begin an answer itself).
  GiveUp(keys);
  Feed(c, keys);
}

void CursorReportFilter::GiveUp(std::string& keys) {
  keys += held_;
  held_.clear();
}

}  // namespace echoreq
