/*
 * Asks the kernel about processes, and writes and reads the temporary names that carry their
 * maker's process id. The maker and the parser share the prefix and suffix, so a change of layout
 * must be made in both.
 */
#include "platform/processes.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace echoreq {
namespace {

// The temporary names are ".echoreq-PID-N.tmp": the maker's process id and
// a serial number.
constexpr std::string_view kTemporaryPrefix = ".echoreq-";
constexpr std::string_view kTemporarySuffix = ".tmp";

}  // namespace

int Processes::ProcessId() {
  return static_cast<int>(::getpid());
}

bool Processes::ProcessRuns(int pid) {
  // kill(0) and kill(-1) would ask about whole groups.
  if (pid <= 0) return true;
  // Signal 0 delivers nothing. A refusal such as EPERM still proves that the process exists.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::string Processes::NextTemporaryName() {
  return std::string(kTemporaryPrefix) + std::to_string(ProcessId()) + "-" +
         std::to_string(++temporary_serial_) + std::string(kTemporarySuffix);
}

int Processes::TemporaryOwner(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return 0;
  name.remove_prefix(kTemporaryPrefix.size());
  name.remove_suffix(kTemporarySuffix.size());
  const auto dash = name.find('-');
  // The dash's position is the count of digits: "123-4" gives 3. Nine digits at most keep the id
  // within an int.
  if (dash == std::string_view::npos || dash == 0 || dash > 9) return 0;
  int pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  for (char c : name.substr(dash + 1)) {
    if (c < '0' || c > '9') return 0;
  }
  return pid;
}

}  // namespace echoreq
