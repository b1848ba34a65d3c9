// The caller's screen, made from the bytes the caller received, by a
// terminal of its own: nothing of the door's output or interpreter is used,
// so a test that reads this screen cannot share the door's mistakes.
//
// It is an 80-column, 25-row BBS terminal as the pyte-driven tests and
// telnet clients show the door: ANSI control sequences as ECMA-48 and
// ANSI.SYS define them (ESC [ 2 J also homes the cursor, FF clears the
// screen), and for an AVATAR caller the AVATAR/0 codes as well. Only
// characters are kept; colours are read and dropped. Writing in column 80
// leaves the cursor there until the next character wraps it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace echoreq {

class CallerScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  explicit CallerScreen(bool avatar) : avatar_(avatar) { Clear(); }

  void Feed(std::string_view bytes) {
    for (char c : bytes) Byte(static_cast<std::uint8_t>(c));
  }

  // Row r (from 1) without its trailing blanks.
  std::string Row(int r) const {
    const std::string& row = cells_[static_cast<std::size_t>(r - 1)];
    return row.substr(0, row.find_last_not_of(' ') + 1);
  }
  // Rows from..to, each as Row gives it.
  std::vector<std::string> Rows(int from, int to) const {
    std::vector<std::string> rows;
    for (int r = from; r <= to; ++r) rows.push_back(Row(r));
    return rows;
  }
  std::vector<std::string> AllRows() const { return Rows(1, kRows); }
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  // Every screen as it stood when it was cleared (by FF or ESC [ 2 J),
  // oldest first.
  const std::vector<std::vector<std::string>>& ClearedScreens() const { return cleared_; }

 private:
  enum class State { kText, kEscape, kSequence, kAvatarCommand, kAvatarParameters, kRepeat };

  void Byte(std::uint8_t b) {
    switch (state_) {
      case State::kText:
        return Text(b);
      case State::kEscape:
        if (b == '[') {
          state_ = State::kSequence;
          parameters_.clear();
          parameters_.push_back(-1);
        } else {
          state_ = State::kText;
        }
        return;
      case State::kSequence:
        return Sequence(b);
      case State::kAvatarCommand:
        return AvatarCommand(b);
      case State::kAvatarParameters:
      case State::kRepeat:
        pending_.push_back(b);
        if (pending_.size() == wanted_) RunPending();
        return;
    }
  }

  void Text(std::uint8_t b) {
    switch (b) {
      case 27:
        state_ = State::kEscape;
        return;
      case '\r':
        column_ = 1;
        wrap_pending_ = false;
        return;
      case '\n':
        LineFeed();
        return;
      case '\b':
        if (column_ > 1) --column_;
        wrap_pending_ = false;
        return;
      case '\t':
        column_ = std::min(kColumns, (column_ - 1) / 8 * 8 + 9);
        return;
      case '\f':
        ClearScreen();
        return;
      case 7:  // the bell
        return;
      case 22:
        if (avatar_) {
          state_ = State::kAvatarCommand;
          return;
        }
        break;
      case 25:
        if (avatar_) {
          Want(State::kRepeat, 2);
          return;
        }
        break;
      default:
        break;
    }
    if (b < 32) return;  // other control bytes show nothing
    Put(static_cast<char>(b));
  }

  void Put(char c) {
    if (wrap_pending_) {
      wrap_pending_ = false;
      column_ = 1;
      LineFeed();
    }
    cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = c;
    if (column_ < kColumns) {
      ++column_;
    } else {
      wrap_pending_ = true;
    }
  }

  void LineFeed() {
    if (row_ < kRows) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin());
    cells_.push_back(std::string(kColumns, ' '));
  }

  void ClearScreen() {
    if (!cells_.empty()) cleared_.push_back(AllRows());
    Clear();
  }

  void Clear() {
    cells_.assign(kRows, std::string(kColumns, ' '));
    row_ = column_ = 1;
    wrap_pending_ = false;
  }

  // A parameter as given, or `otherwise` when it is missing.
  int Parameter(std::size_t i, int otherwise) const {
    return i < parameters_.size() && parameters_[i] >= 0 ? parameters_[i] : otherwise;
  }
  // A count: missing or 0 both mean 1.
  int Count(std::size_t i) const { return std::max(Parameter(i, 1), 1); }

  void MoveTo(int row, int column) {
    row_ = std::clamp(row, 1, kRows);
    column_ = std::clamp(column, 1, kColumns);
    wrap_pending_ = false;
  }

  void Sequence(std::uint8_t b) {
    if (b >= '0' && b <= '9') {
      int& p = parameters_.back();
      p = std::min((p < 0 ? 0 : p) * 10 + (b - '0'), 9999);
      return;
    }
    if (b == ';') {
      parameters_.push_back(-1);
      return;
    }
    if (b < 0x40 || b > 0x7e) return;  // an intermediate byte: the sequence goes on
    state_ = State::kText;
    switch (b) {
      case 'A':
        return MoveTo(row_ - Count(0), column_);
      case 'B':
        return MoveTo(row_ + Count(0), column_);
      case 'C':
        return MoveTo(row_, column_ + Count(0));
      case 'D':
        return MoveTo(row_, column_ - Count(0));
      case 'H':
      case 'f':
        return MoveTo(Count(0), Count(1));
      case 'J':
        if (Parameter(0, 0) == 2) ClearScreen();
        return;
      case 'K':
        EraseToEndOfRow();
        return;
      case 's':
        saved_row_ = row_, saved_column_ = column_;
        return;
      case 'u':
        return MoveTo(saved_row_, saved_column_);
      default:  // colours and the rest change no character
        return;
    }
  }

  void EraseToEndOfRow() {
    std::string& row = cells_[static_cast<std::size_t>(row_ - 1)];
    std::fill(row.begin() + column_ - 1, row.end(), ' ');
  }

  void Want(State state, std::size_t bytes) {
    state_ = state;
    wanted_ = bytes;
    pending_.clear();
  }

  // AVATAR/0: ^V then the command byte and its parameters.
  void AvatarCommand(std::uint8_t b) {
    state_ = State::kText;
    command_ = b;
    switch (b) {
      case 1:  // attribute
        return Want(State::kAvatarParameters, 1);
      case 2:  // blink on
        return;
      case 3:
        return MoveTo(row_ - 1, column_);
      case 4:
        return MoveTo(row_ + 1, column_);
      case 5:
        return MoveTo(row_, column_ - 1);
      case 6:
        return MoveTo(row_, column_ + 1);
      case 7:
        return EraseToEndOfRow();
      case 8:  // row, column
        return Want(State::kAvatarParameters, 2);
      default:  // not sent to callers by this door; taken as nothing
        return;
    }
  }

  void RunPending() {
    const State was = state_;
    state_ = State::kText;
    if (was == State::kRepeat) {
      for (int i = 0; i < pending_[1]; ++i) Put(static_cast<char>(pending_[0]));
      return;
    }
    if (command_ == 8) MoveTo(pending_[0], pending_[1]);
  }

  bool avatar_;
  std::vector<std::string> cells_;
  std::vector<std::vector<std::string>> cleared_;
  int row_ = 1, column_ = 1;
  bool wrap_pending_ = false;
  int saved_row_ = 1, saved_column_ = 1;
  State state_ = State::kText;
  std::vector<int> parameters_;
  std::uint8_t command_ = 0;
  std::vector<std::uint8_t> pending_;
  std::size_t wanted_ = 0;
};

}  // namespace echoreq
