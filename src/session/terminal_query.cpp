#include "session/terminal_query.h"

#include <algorithm>

namespace echoreq {
namespace {

// From column 1: where is the cursor, an e with acute accent in UTF-8
// (U+00E9, two bytes, both printable in every character set of one byte a
// character), where is it now.
constexpr std::string_view kQuery = "\r\x1b[6n\xc3\xa9\x1b[6n";
// Back to column 1, and the row erased.
constexpr std::string_view kErase = "\r\x1b[K";

}  // namespace

int TerminalQueryWaitTicks(const RoundTrip& round_trip) {
  switch (round_trip.state) {
    case RoundTrip::State::kUnknown:
      break;
    case RoundTrip::State::kPending:
      return kTerminalQueryLongestTicks;
    case RoundTrip::State::kMeasured: {
      // The nearest whole ticks (a day of kTicksPerDay ticks has 86400 s);
      // the wait beyond it leaves room for the rounding.
      const long long ms = std::clamp(round_trip.milliseconds, 0, 60'000);
      const long long ticks = (ms * kTicksPerDay + 43'200'000) / 86'400'000;
      return static_cast<int>(
          std::min<long long>(ticks + kTerminalQueryTicks, kTerminalQueryLongestTicks));
    }
  }
  return kTerminalQueryTicks;
}

TerminalAnswer QueryTerminalCharset(Machine& machine, Line& line) {
  Clock& clock = machine.clock();
  line.Send(kQuery);
  line.Flush();

  TerminalAnswer answer;
  CursorReportFilter& reports = answer.late;
  reports = CursorReportFilter(2);
  std::uint32_t last = clock.TickCount();
  int elapsed = 0;
  while (reports.Owed() > 0 && elapsed < TerminalQueryWaitTicks(line.RoundTripTime())) {
    while (line.CharsWaiting()) {
      const int byte = line.Read();
      if (byte < 0) break;
      reports.Feed(static_cast<char>(byte), answer.keys);
    }
    if (reports.Owed() == 0 || line.CarrierLost()) break;
    machine.WaitForInput();
    const std::uint32_t now = clock.TickCount();
    elapsed += static_cast<int>((now + kTicksPerDay - last) % kTicksPerDay);
    last = now;
  }

  line.Send(kErase);
  const auto& answers = reports.answers();
  if (answers.size() >= 2 && answers[0].row == answers[1].row &&
      answers[1].column == answers[0].column + 1) {
    answer.charset = Charset::kUtf8;
  }
  return answer;
}

}  // namespace echoreq
