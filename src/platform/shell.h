// Running the sysop's command interpreter while a call waits.
#pragma once

namespace echoreq {

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs the command interpreter interactively on the sysop's console and
  // waits until the sysop leaves it. A DoorError (7 out of memory, 5
  // otherwise) when it cannot be started.
  virtual void RunInteractive() = 0;
};

}  // namespace echoreq
