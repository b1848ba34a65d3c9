// The sysop's console on Linux: a terminal in raw mode whose keys are the
// local keyboard (decoded by ConsoleKeyDecoder) and on which the presenter
// draws the screen cells. The terminal's settings are put back on every way
// out: Restore, destruction, and the fatal signals.
#pragma once

#include <memory>
#include <string>
#include <termios.h>

#include "platform/keyboard.h"
#include "platform/presenter.h"
#include "platform/video.h"

namespace echoreq {

class Console final : public LocalKeyboard {
 public:
  // Opens `device` (a terminal), or the controlling terminal when `device` is
  // empty; nullptr when it is not a terminal or cannot be opened.
  static std::unique_ptr<Console> Open(const std::string& device);
  ~Console() override;

  int BiosReadKey() override;
  bool BiosKeyWaiting() override;
  bool AltHeld() override;

  // The descriptor a key wait polls.
  int Descriptor() const { return fd_; }
  // Draws what changed in the cells, and the cursor.
  void Present(VideoCells& cells);
  // Back to the terminal's own settings (before the shell), and to raw mode
  // again afterwards, with a full redraw.
  void Suspend();
  void Resume();

 private:
  explicit Console(int fd, bool owns_fd);
  void ReadAvailable();
  int fd_ = -1;
  bool owns_fd_ = false;
  bool raw_ = false;
  termios saved_{};
  ConsoleKeyDecoder decoder_;
  ConsolePresenter presenter_;
  std::uint64_t last_byte_ms_ = 0;
};

}  // namespace echoreq
