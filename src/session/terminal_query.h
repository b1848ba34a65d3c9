// Finding out whether the caller's terminal speaks UTF-8, by asking it.
//
// The door asks for the cursor position (ESC [6n), sends one accented letter
// (U+00E9) as UTF-8 and asks again. A UTF-8 terminal shows one character and
// its cursor moves one column. A terminal in a character set of one byte a
// character (code page 437, ISO 8859-1, any other) shows the two bytes as two
// printable characters (C3h A9h) and moves two. A terminal that does not
// answer both questions within the wait, or answers anything else, is taken
// for code page 437, which every BBS terminal speaks. What the probe printed
// is erased, and keys the caller typed meanwhile are kept for the dialogue.
//
// The wait is long enough for the link when the line knows its round trip
// (telnet learns it from its negotiation), and as short as on a local link
// otherwise. Answers that come after it are no keys either: the line takes
// them out of what the caller sends (CharsetLine::AwaitReports).
#pragma once

#include <string>

#include "platform/line.h"
#include "platform/machine.h"
#include "protocol/charset.h"
#include "protocol/cursor_report.h"

namespace echoreq {

// How long the door waits for the two answers, in clock ticks, beyond the
// round trip of a line that measured it (about 0.44 s; also the whole wait
// on a line that cannot tell its round trip).
inline constexpr int kTerminalQueryTicks = 8;
// The longest wait (about 3 s): for a slow link, and for a telnet line whose
// client has not yet answered the negotiation.
inline constexpr int kTerminalQueryLongestTicks = 55;

// The wait, in ticks, on a line whose round trip is `round_trip`.
int TerminalQueryWaitTicks(const RoundTrip& round_trip);

struct TerminalAnswer {
  Charset charset = Charset::kCp437;
  // What the caller sent that was no answer to the query, in order.
  std::string keys;
  // The answers still owed when the wait ended, and one begun: for the line
  // to take out of what comes later.
  CursorReportFilter late;
};

// Sends the query on `line`, waits (through the machine, as a key wait does)
// for the answers, and erases what it printed.
TerminalAnswer QueryTerminalCharset(Machine& machine, Line& line);

}  // namespace echoreq
