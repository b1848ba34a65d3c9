// What the dialogue and the error trap use of one call: the machine, the
// session (output, keys, watchdog, exit), the caller, the colour strings, the
// home directory and the separator line. Filled once at start-up and never
// written afterwards: whatever a screen reads or computes is its own.
#pragma once

#include <string>

#include "platform/machine.h"
#include "session/caller.h"
#include "session/door_config.h"
#include "session/session.h"

namespace echoreq {

struct Door {
  Machine& machine;
  Session& session;
  CallerRecord caller;
  ColourStrings colours;
  std::string home_directory;  // with its trailing "/", or empty
  std::string separator_line;

  Output& out() const { return session.out(); }
  KeyInput& keys() const { return session; }
};

}  // namespace echoreq
