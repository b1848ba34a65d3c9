// The uplinks' answers, read back at the start of a call.
//
// An uplink's AreaFix answers a request by netmail to the request's
// From-name (the caller) at this system's address, and the BBS's tosser puts
// the answer into the network's netmail directory. The look at the start of a
// call reads, in each network's netmail directory, the messages that are new
// since the last look (ECHOREQ.MRK keeps how far each directory was read, so
// old mail costs nothing), and takes a message as the answer to a request
// still open when
//   - it comes from the request's uplink and goes to the address the request
//     was sent from (INTL, FMPT and TOPT decide where the message has them),
//   - it is addressed to the name the request was sent from,
//   - it was written after the request (its date no more than a day before
//     the request's, as the uplink's clock may keep another time zone),
//   - a REPLY line in it, if there is one, names the request's MSGID,
// and reads from it what became of the request's area (areafix_answer.h).
// A request without an answer for 14 days is recorded as unanswered; an
// answer that comes later still counts.
//
// The door only reads the tosser's messages: it never changes, moves or
// deletes them. A message still being written (no end yet, written to in
// the last minute) is read again by the next look; one cut short, huge or
// garbage is passed over.
//
// The whole look runs under the request log's lock, so the doors of several
// nodes starting calls at once read each answer once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/network_record.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "requests/request_log.h"

namespace echoreq {

struct LookReport {
  // The log after the look: what it held and what the look added.
  std::vector<LogEntry> entries;
  // What the sysop must hear of: a wrong password or an unknown node, log
  // lines passed over, messages that could not be read.
  std::vector<std::string> sysop_lines;
};

// The look, for the netmail directories of `networks`, at the door's time
// `now`. Nothing is done when the home holds no request log (no request was
// ever sent). A file error of the log itself throws DoorError.
LookReport LookForAnswers(Files& files, Processes& processes, const std::string& home,
                          const std::vector<NetworkRecord>& networks, const LocalDateTime& now);

// The outcomes in `entries` of requests sent from `caller` (compared without
// regard to letter case) that he has not been told of, oldest first.
std::vector<LogEntry> NewsFor(const std::vector<LogEntry>& entries, std::string_view caller);

}  // namespace echoreq
