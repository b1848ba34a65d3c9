// Finding out whether the caller's terminal speaks UTF-8, by asking it.
//
// The door asks for the cursor position (ESC [6n), sends one box character
// as UTF-8 (three bytes) and asks again. A UTF-8 terminal shows one
// character and its cursor moves one column; a code page 437 terminal shows
// three and moves three (or two). A terminal that does not answer both
// questions within a short while, or answers anything else, is taken for
// code page 437, which every BBS terminal speaks. What the probe printed is
// erased, and keys the caller typed meanwhile are kept for the dialogue.
#pragma once

#include <string>

#include "platform/line.h"
#include "platform/machine.h"
#include "protocol/charset.h"

namespace echoreq {

// How long the door waits for the two answers, in clock ticks (about 0.44 s).
inline constexpr int kTerminalQueryTicks = 8;

struct TerminalAnswer {
  Charset charset = Charset::kCp437;
  // What the caller sent that was no answer to the query, in order.
  std::string keys;
};

// Sends the query on `line`, waits (through the machine, as a key wait does)
// for the answers, and erases what it printed.
TerminalAnswer QueryTerminalCharset(Machine& machine, Line& line);

}  // namespace echoreq
