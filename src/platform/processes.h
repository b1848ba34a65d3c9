// The processes of the machine, as far as the door asks about them: its own
// id, whether another one still runs, and the names of the temporary files
// it makes, which name their maker so that a later door can tell the
// leftovers of a killed one from the files of one that still writes.
//
// The Linux answers are the base class's; the simulated machine's tests set
// which processes have ended (SimProcesses).
#pragma once

#include <string>
#include <string_view>

namespace echoreq {

class Processes {
 public:
  virtual ~Processes() = default;

  // The id of this process.
  virtual int ProcessId();
  // False only when no process of that id runs (one of another user counts
  // as running).
  virtual bool ProcessRuns(int pid);

  // The next name for a temporary file of this process:
  // ".echoreq-PID-N.tmp", N counting up from 1.
  std::string NextTemporaryName();
  // The process id in a name NextTemporaryName made; 0 for any other name.
  static int TemporaryOwner(std::string_view name);

 private:
  // The serial number of this process's last temporary name.
  unsigned temporary_serial_ = 0;
};

}  // namespace echoreq
