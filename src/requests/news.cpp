// The news screen: what became of the caller's requests since his last call.
#include <cstdio>
#include <string>

#include "protocol/text.h"
#include "requests/areafix_answer.h"
#include "requests/dialogue.h"

namespace echoreq {
namespace {

// The columns of a line: the area, the network, the outcome, the date; one
// blank between them, and the last one ends before column 80.
constexpr std::size_t kAreaWidth = 20, kNetworkWidth = 10, kOutcomeWidth = 36;
// The lines one screen holds below its title; more wait for the next call.
constexpr std::size_t kMostShown = 15;

std::string Column(std::string_view text, std::size_t width) {
  std::string column = ShownSafely(text).substr(0, width);
  column.resize(width, ' ');
  return column;
}

// "24 Dec 26", as a message header dates it.
std::string ShortDate(const LocalDateTime& when) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[16];
  const int month = when.month >= 1 && when.month <= 12 ? when.month : 1;
  std::snprintf(text, sizeof text, "%02d %s %02d", when.day % 100, kMonths[month - 1],
                when.year % 100);
  return text;
}

}  // namespace

Next Dialogue::News() {
  Output& o = out();
  const ColourStrings& c = door_.colours;
  const auto colour_of = [&c](std::string_view words) -> const std::string& {
    switch (OutcomeOfWords(words).value_or(RequestOutcome::kAnswered)) {
      case RequestOutcome::kLinked:
      case RequestOutcome::kAlreadyLinked:
        return c.FgGreen;
      case RequestOutcome::kForwarded:
      case RequestOutcome::kAnswered:
      case RequestOutcome::kUnanswered:
        return c.FgYellow;
      default:
        return c.FgRed;
    }
  };

  o.ClearScreen();
  o.NewLines(2);
  Separator();
  o.PrintText(c.FgWhite);
  Centred("News of your echo requests");
  o.PrintText(c.ColourReset);
  Separator();
  o.PrintLine(c.FgCyan + Column("Echo area", kAreaWidth) + " " + Column("Network", kNetworkWidth) +
              " " + Column("Outcome", kOutcomeWidth) + " Date" + c.ColourReset);
  const std::size_t shown = std::min(news_.size(), kMostShown);
  for (std::size_t i = 0; i < shown; ++i) {
    const LogEntry& entry = news_[i];
    o.PrintLine(c.FgWhite + Column(entry.area, kAreaWidth) + " " +
                Column(entry.network, kNetworkWidth) + " " + colour_of(entry.outcome) +
                Column(entry.outcome, kOutcomeWidth) + c.FgWhite + " " + ShortDate(entry.when) +
                c.ColourReset);
  }
  if (news_.size() > shown) Centred("More news on your next call.");
  Separator();

  // Told once it is on the caller's screen: it is not shown again.
  for (std::size_t i = 0; i < shown; ++i) {
    LogEntry told;
    told.kind = LogEntry::Kind::kTold;
    told.area = news_[i].area;
    told.outcome = news_[i].outcome;
    told.msgid = news_[i].msgid;
    Log(std::move(told));
  }
  news_.clear();
  o.PrintText("press a key to continue");
  door_.keys().GetKey();
  return {Screen::kMainMenu};
}

}  // namespace echoreq
