// The shared state of one call, as the dialogue and the record editor use it:
// the machine, the caller, the colour strings, the home directory, the
// session (output, keys, watchdog, exit) and the working network record.
#pragma once

#include <string>

#include "config/network_record.h"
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
  std::string mailer_directory;
  NetworkRecord working;  // the working network record

  Output& out() { return session.out(); }
  KeyInput& keys() { return session; }
};

}  // namespace echoreq
