/*
 * Builds the table in two passes over the entries, both in log order. The first pass gathers the
 * MSGIDs that have an outcome; the second counts the entries and sorts them into one Network for
 * each network name, and can so tell at a sent line whether an answer follows later in the log.
 * The printing then walks the networks and their lists, with names and words from the log passing
 * through Shown.
 */
#include "requests/requests_report.h"

#include <map>
#include <set>
#include <vector>

#include "protocol/charset.h"
#include "protocol/text.h"
#include "requests/areafix_answer.h"

namespace echoreq {
namespace {

constexpr std::size_t kCallerWidth = 20, kAreaWidth = 20;

// Code page 437 text as the sysop's terminal shows it.
std::string Shown(std::string_view cp437) {
  std::string utf8;
  Utf8Encoder().Encode(ShownSafely(cp437), utf8);
  return utf8;
}

// A column of code page 437 text: cut or padded to `width` characters, then
// shown (a character may take several bytes in UTF-8).
std::string Column(std::string_view cp437, std::size_t width) {
  // Escaping comes before the cut, so a control character takes 4 of the places. One byte is one
  // character in code page 437, which is why the width is applied before the translation to UTF-8.
  std::string text = cp437.empty() ? std::string("-") : ShownSafely(cp437).substr(0, width);
  text.resize(width, ' ');
  return Shown(text);
}

// "2026-12-23 12:00".
std::string Minutes(const LocalDateTime& when) {
  return LogTime(when).substr(0, 16);
}

std::string Age(const LocalDateTime& sent, const LocalDateTime& now) {
  // A sending time later than `now` counts as an age of zero.
  const std::int64_t seconds = std::max<std::int64_t>(SecondsOf(now) - SecondsOf(sent), 0);
  const auto count = [](std::int64_t n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
  };
  // Units are whole and rounded down: 47 hours 59 minutes gives "47 hours", 48 hours give "2
  // days", and 59 seconds give "0 minutes".
  if (seconds >= 2 * 86400) return count(seconds / 86400, "day");
  if (seconds >= 3600) return count(seconds / 3600, "hour");
  return count(seconds / 60, "minute");
}

struct Network {
  // Pointers into contents->entries, valid only while the caller's contents stay unchanged.
  std::vector<const LogEntry*> open, outcomes, refusals;
};

}  // namespace

std::string RequestsTable(const std::optional<RequestLog::Contents>& contents,
                          const std::string& log_path, const LocalDateTime& now) {
  if (!contents || contents->entries.empty()) {
    std::string text = "No request has been logged in " + Shown(log_path) + " yet.\n";
    if (contents && contents->passed_over > 0)
      text +=
          std::to_string(contents->passed_over) + " line(s) passed over: cut short or damaged.\n";
    return text;
  }
  const std::vector<LogEntry>& entries = contents->entries;
  // A MSGID can be in both sets, first unanswered and later answered; `closed` then decides, and
  // the request is no longer open.
  std::set<std::string> closed, unanswered;
  for (const LogEntry& e : entries) {
    if (e.kind != LogEntry::Kind::kOutcome) continue;
    (e.outcome == OutcomeWords(RequestOutcome::kUnanswered) ? unanswered : closed).insert(e.msgid);
  }
  // The networks in the order the log first names them.
  std::vector<std::string> order;
  std::map<std::string, Network> networks;
  // Called only just before an entry is added, so a network gets a heading only if it has a row to
  // show. References into a std::map stay valid when other names are added.
  const auto network = [&](const std::string& name) -> Network& {
    if (!networks.contains(name)) order.push_back(name);
    return networks[name];
  };
  std::set<std::string> listed;
  int sent = 0, open = 0, refused = 0;
  for (const LogEntry& e : entries) {
    switch (e.kind) {
      case LogEntry::Kind::kSent:
        // A MSGID logged as sent twice counts once, with the date of its first line.
        if (!listed.insert(e.msgid).second) break;
        ++sent;
        if (!closed.contains(e.msgid)) {
          ++open;
          network(e.network).open.push_back(&e);
        }
        break;
      case LogEntry::Kind::kOutcome:
        // An unanswered outcome gets no row of its own; it shows only as a note on a request that
        // is still open.
        if (e.outcome != OutcomeWords(RequestOutcome::kUnanswered))
          network(e.network).outcomes.push_back(&e);
        break;
      case LogEntry::Kind::kRefused:
        ++refused;
        network(e.network).refusals.push_back(&e);
        break;
      case LogEntry::Kind::kTold:
        break;
    }
  }

  std::string text = "Requests in " + Shown(log_path) + ": " + std::to_string(sent) + " sent, " +
                     std::to_string(open) + " open, " + std::to_string(refused) + " refused\n";
  const std::string caller_area =
      Column("Caller", kCallerWidth) + " " + Column("Area", kAreaWidth) + " ";
  for (const std::string& name : order) {
    const Network& n = networks[name];
    text += "\n" + Shown(name) + "\n";
    if (!n.open.empty()) {
      text += "  Open\n    Sent              " + caller_area + "Age\n";
      for (const LogEntry* e : n.open) {
        text += "    " + Minutes(e->when) + "  " + Column(e->caller, kCallerWidth) + " " +
                Column(e->area, kAreaWidth) + " " + Age(e->when, now) +
                (unanswered.contains(e->msgid) ? ", unanswered" : "") + "\n";
      }
    }
    if (!n.outcomes.empty()) {
      text += "  Outcomes\n    Read back         " + caller_area + "Outcome\n";
      for (const LogEntry* e : n.outcomes) {
        text += "    " + Minutes(e->when) + "  " + Column(e->caller, kCallerWidth) + " " +
                Column(e->area, kAreaWidth) + " " + Shown(e->outcome) + "\n";
        text += "                      \"" + Shown(e->words) + "\" in " + Shown(e->file) + "\n";
      }
    }
    if (!n.refusals.empty()) {
      text += "  Refusals\n    Refused           " + caller_area + "Reason\n";
      for (const LogEntry* e : n.refusals) {
        text += "    " + Minutes(e->when) + "  " + Column(e->caller, kCallerWidth) + " " +
                Column(e->area, kAreaWidth) + " " + Shown(e->outcome) + "\n";
      }
    }
  }
  if (contents->passed_over > 0)
    text += "\n" + std::to_string(contents->passed_over) +
            " line(s) of the log passed over: cut short or damaged.\n";
  return text;
}

}  // namespace echoreq
