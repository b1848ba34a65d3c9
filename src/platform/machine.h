// The machine the door runs on: everything above src/platform reaches the
// clock, the local keyboard, the screen cells, the caller's line, files, the
// processes, the environment and the command interpreter through this one
// object.
//
// Two implementations: the Linux machine of the real program
// (linux_machine.h) and the simulated machine of the tests (sim_machine.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/processes.h"
#include "platform/shell.h"
#include "protocol/video.h"

namespace echoreq {

class Machine {
 public:
  virtual ~Machine() = default;

  virtual Clock& clock() = 0;
  virtual LocalKeyboard& keyboard() = 0;
  virtual Files& files() = 0;
  virtual Processes& processes() = 0;
  virtual Shell& shell() = 0;
  // The 80 x 25 screen cells of the local screen.
  VideoCells& video() { return video_; }
  const VideoCells& video() const { return video_; }

  // The caller's line; "no line" until the communications start-up opens one.
  Line& line() { return *line_; }
  void SetLine(std::unique_ptr<Line> line) { line_ = std::move(line); }
  // Opens the line a request names; a DoorError when it cannot be opened.
  virtual std::unique_ptr<Line> OpenLine(const LineRequest& request) = 0;

  // The process environment, NAME=value entries in their stored order.
  virtual std::vector<std::string> Environment() = 0;
  // The path of the program file, as the home directory is derived from it.
  virtual std::string ProgramPath() = 0;

  // Gives up the time slice (the multitasker release of a key wait): blocks
  // until input waits on the line or the local keyboard, or until the next
  // clock tick is due. Never spins.
  virtual void WaitForInput() = 0;
  // Shows the changed cells and the hardware cursor on the sysop's console
  // (nothing when there is none).
  virtual void Present() = 0;
  // True once the host asked the door to end (SIGTERM); the watchdog then
  // ends the call through the door's exit.
  virtual bool TerminationRequested() { return false; }
  // One line for the sysop's eyes only (the Linux machine writes it to
  // standard error, which hosts log): what failed, on which path, and why.
  virtual void ReportToSysop(std::string_view text) = 0;

 private:
  VideoCells video_;
  std::unique_ptr<Line> line_ = MakeNoLine();
};

}  // namespace echoreq
