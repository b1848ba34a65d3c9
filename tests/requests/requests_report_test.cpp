// The sysop's table of the request log, whole.
#include "requests/requests_report.h"

#include <gtest/gtest.h>

namespace echoreq {
namespace {

// Compares the whole request table with expected text, so one changed space or heading fails a
// test. Entry builds the log entries. The first test lists them in log order, not grouped by
// network, and expects a block per network holding its open requests, outcomes and refusals. The
// second covers a log that does not exist and one that yields no entries. The current time is
// passed in, which keeps the ages fixed.
LogEntry Entry(LogEntry::Kind kind, LocalDateTime when, const char* network, const char* caller,
               const char* area, const char* msgid, const char* outcome = "",
               const char* words = "") {
  LogEntry e;
  e.kind = kind;
  e.when = when;
  e.network = network;
  e.caller = caller;
  e.area = area;
  e.msgid = msgid;
  e.outcome = outcome;
  e.words = words;
  // Every entry gets this path, refusals included, yet the expected table prints it once, beside
  // the words quoted from the linked outcome.
  e.file = "/bbs/nm/3.msg";
  return e;
}

TEST(RequestsTable, OpenRequestsOutcomesAndRefusalsByNetwork) {
  using K = LogEntry::Kind;
  RequestLog::Contents contents;
  // The msgid ties an outcome to its request. A is sent and then marked unanswered, so it stays
  // open with that note; B has no outcome and is open; C is linked and moves to the outcomes. That
  // makes 3 sent and 2 open. The kTold entry adds no row.
  contents.entries = {
      Entry(K::kSent, {2026, 12, 1, 9, 0, 0}, "FidoNet", "Old Caller", "OLD.ECHO", "A"),
      Entry(K::kSent, {2026, 12, 20, 10, 0, 0}, "FidoNet", "J\x81rgen", "LINUX_BBS", "B"),
      Entry(K::kSent, {2026, 12, 22, 8, 0, 0}, "HarbourNet", "Jane Doe", "HBR_CODE", "C"),
      Entry(K::kRefused, {2026, 12, 22, 9, 30, 0}, "FidoNet", "Joe", "", ""),
      Entry(K::kOutcome, {2026, 12, 15, 9, 0, 0}, "FidoNet", "Old Caller", "OLD.ECHO", "A",
            "unanswered"),
      Entry(K::kOutcome, {2026, 12, 23, 7, 0, 0}, "HarbourNet", "Jane Doe", "HBR_CODE", "C",
            "linked", "+HBR_CODE  Attached\x1b[2J"),
      Entry(K::kTold, {2026, 12, 23, 8, 0, 0}, "", "Jane Doe", "HBR_CODE", "C", "linked"),
      Entry(K::kRefused, {2026, 12, 23, 9, 0, 0}, "HarbourNet", "Jane Doe", "HBR_NOPE", "",
            "network changed or removed"),
  };
  contents.passed_over = 2;
  // Index 3 is Joe's refusal, built without an outcome; for a refusal that field holds the reason.
  // Reordering the list above would put the text on another entry.
  contents.entries[3].outcome = "allowance used up";
  // Ages count whole days: 1 December 09:00 to 23 December 12:00 is 22 days and 3 hours, shown as
  // 22. Columns are padded by characters, not bytes, so the two-byte u with diaeresis does not
  // shift the area.
  EXPECT_EQ(RequestsTable(contents, "/bbs/door/ECHOREQ.LOG", {2026, 12, 23, 12, 0, 0}),
            "Requests in /bbs/door/ECHOREQ.LOG: 3 sent, 2 open, 2 refused\n"
            "\n"
            "FidoNet\n"
            "  Open\n"
            "    Sent              Caller               Area                 Age\n"
            "    2026-12-01 09:00  Old Caller           OLD.ECHO             22 days, unanswered\n"
            "    2026-12-20 10:00  J\xc3\xbcrgen               LINUX_BBS            3 days\n"
            "  Refusals\n"
            "    Refused           Caller               Area                 Reason\n"
            "    2026-12-22 09:30  Joe                  -                    allowance used up\n"
            "\n"
            "HarbourNet\n"
            "  Outcomes\n"
            "    Read back         Caller               Area                 Outcome\n"
            "    2026-12-23 07:00  Jane Doe             HBR_CODE             linked\n"
            "                      \"+HBR_CODE  Attached\\x1B[2J\" in /bbs/nm/3.msg\n"
            "  Refusals\n"
            "    Refused           Caller               Area                 Reason\n"
            "    2026-12-23 09:00  Jane Doe             HBR_NOPE             network changed or "
            "removed\n"
            "\n"
            "2 line(s) of the log passed over: cut short or damaged.\n");
}

TEST(RequestsTable, SaysSoWhenNothingIsLogged) {
  EXPECT_EQ(RequestsTable(std::nullopt, "/bbs/door/ECHOREQ.LOG", {}),
            "No request has been logged in /bbs/door/ECHOREQ.LOG yet.\n");
  // A log with no readable entry gets the same sentence as an absent one, but its one damaged line
  // is still reported.
  EXPECT_EQ(RequestsTable(RequestLog::Contents{{}, 1}, "/d/ECHOREQ.LOG", {}),
            "No request has been logged in /d/ECHOREQ.LOG yet.\n"
            "1 line(s) passed over: cut short or damaged.\n");
}

}  // namespace
}  // namespace echoreq
