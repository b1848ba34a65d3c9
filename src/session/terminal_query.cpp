#include "session/terminal_query.h"

#include <charconv>
#include <optional>
#include <vector>

namespace echoreq {
namespace {

constexpr char kEscape = '\x1b';
// From column 1: where is the cursor, a box drawing line in UTF-8 (U+2500,
// three bytes), where is it now.
constexpr std::string_view kQuery = "\r\x1b[6n\xe2\x94\x80\x1b[6n";
// Back to column 1, and the row erased.
constexpr std::string_view kErase = "\r\x1b[K";
// An answer is ESC [ row ; column R; anything longer is not one.
constexpr std::size_t kLongestAnswer = 16;

struct Position {
  int row = 0;
  int column = 0;
};

// Takes the cursor position reports out of what the caller sends; every
// other byte is a key.
class AnswerReader {
 public:
  void Feed(char c) {
    if (candidate_.empty()) {
      if (c == kEscape) {
        candidate_.push_back(c);
      } else {
        keys_.push_back(c);
      }
      return;
    }
    if (candidate_.size() == 1) {
      if (c == '[') {
        candidate_.push_back(c);
        return;
      }
      GiveUp(c);
      return;
    }
    if ((c >= '0' && c <= '9') || c == ';') {
      candidate_.push_back(c);
      if (candidate_.size() > kLongestAnswer) GiveUp();
      return;
    }
    if (c == 'R') {
      if (const auto position = Parse(std::string_view(candidate_).substr(2))) {
        answers_.push_back(*position);
        candidate_.clear();
        return;
      }
      candidate_.push_back(c);
      GiveUp();
      return;
    }
    GiveUp(c);
  }
  // What was begun but never finished is keys too.
  void Finish() { GiveUp(); }

  const std::vector<Position>& answers() const { return answers_; }
  std::string& keys() { return keys_; }

 private:
  void GiveUp() {
    keys_ += candidate_;
    candidate_.clear();
  }
  void GiveUp(char next) {
    GiveUp();
    Feed(next);
  }
  static std::optional<Position> Parse(std::string_view text) {
    const auto semicolon = text.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    Position p;
    const auto number = [](std::string_view digits, int& value) {
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value);
      return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
    };
    if (!number(text.substr(0, semicolon), p.row) || !number(text.substr(semicolon + 1), p.column))
      return std::nullopt;
    return p;
  }

  std::string candidate_;
  std::string keys_;
  std::vector<Position> answers_;
};

}  // namespace

TerminalAnswer QueryTerminalCharset(Machine& machine, Line& line) {
  Clock& clock = machine.clock();
  line.Send(kQuery);
  line.Flush();

  AnswerReader reader;
  std::uint32_t last = clock.TickCount();
  int elapsed = 0;
  while (reader.answers().size() < 2 && elapsed < kTerminalQueryTicks) {
    while (line.CharsWaiting()) {
      const int byte = line.Read();
      if (byte < 0) break;
      reader.Feed(static_cast<char>(byte));
    }
    if (reader.answers().size() >= 2 || line.CarrierLost()) break;
    machine.WaitForInput();
    const std::uint32_t now = clock.TickCount();
    elapsed += static_cast<int>((now + kTicksPerDay - last) % kTicksPerDay);
    last = now;
  }
  reader.Finish();

  line.Send(kErase);
  TerminalAnswer answer;
  const auto& answers = reader.answers();
  if (answers.size() >= 2 && answers[0].row == answers[1].row &&
      answers[1].column == answers[0].column + 1) {
    answer.charset = Charset::kUtf8;
  }
  answer.keys = std::move(reader.keys());
  return answer;
}

}  // namespace echoreq
