// The sysop's table of the request log (echoreq --requests): for each
// network, the requests still open with their age, the outcomes read back
// with the robot's own words, and the refusals.
#pragma once

#include <optional>
#include <string>

#include "platform/clock.h"
#include "requests/request_log.h"

namespace echoreq {

// The table as UTF-8 text for the sysop's terminal, every text from the log
// made printable. `contents` empty: there is no log yet. `log_path` is named
// in the table's first line; `now` gives the open requests their age.
std::string RequestsTable(const std::optional<RequestLog::Contents>& contents,
                          const std::string& log_path, const LocalDateTime& now);

}  // namespace echoreq
