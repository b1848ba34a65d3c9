// echoreq --check: the setup in the home directory tested as the calls will
// use it, for the sysop who installs the door, before any caller meets a
// wrong path as an error number.
#pragma once

#include <string>
#include <vector>

#include "platform/machine.h"

namespace echoreq {

struct SetupReport {
  // One line for each problem: what it concerns (the home directory, the
  // data file, a record by number and network name, the FD directory), the
  // path, and what to do about it.
  std::vector<std::string> problems;
  // What was found, a few lines, for a setup without problems.
  std::vector<std::string> summary;
};

// Tests the home directory `home` (with its trailing "/", or empty): that
// it is a directory; ECHOREQ.DAT there, whole and for its owner's eyes only;
// for every record its echo list (readable, with lines), its netmail
// directory (a directory the door can write a message into, with a message
// number left), both addresses, the AreaFix password, the name and the
// allowance; which security level reaches the record editor; the help file
// when there is one; the FD directory and its semaphore when FD is set.
// Writes nothing but a temporary file it removes at once in each netmail
// and FD directory.
SetupReport CheckSetup(Machine& machine, const std::string& home);

}  // namespace echoreq
