// The sysop's console on Linux: a terminal in raw mode whose keys are the
// local keyboard (decoded by ConsoleKeyDecoder) and on which the presenter
// draws the screen cells. The terminal's settings are put back on every way
// out: Suspend, destruction, exit and the signals (through the restore
// registry of linux_signals.h).
//
// The 80 x 25 screen is drawn at the terminal's top left, the rest kept
// blank; a terminal smaller than that shows one line saying the size needed
// instead, until it grows. SIGWINCH, or a size found changed before a key
// wait, redraws everything.
#pragma once

#include <termios.h>
#include <chrono>
#include <memory>
#include <string>

#include "platform/keyboard.h"
#include "protocol/presenter.h"
#include "protocol/video.h"

namespace echoreq {

class Console final : public LocalKeyboard {
 public:
  // Opens `device` (a terminal), or the controlling terminal when `device` is
  // empty; nullptr when it is not a terminal or cannot be opened, with the
  // reason in `why` when given.
  static std::unique_ptr<Console> Open(const std::string& device, std::string* why = nullptr);
  ~Console() override;

  int BiosReadKey() override;
  bool BiosKeyWaiting() override;
  bool AltHeld() override;

  // The descriptor a key wait polls; -1 once the terminal has gone away.
  int Descriptor() const { return gone_ ? -1 : fd_; }
  // True once the terminal has gone away (closed or hung up); takes in the
  // keys waiting first, which stay for BiosReadKey.
  bool Gone() {
    ReadAvailable();
    return gone_;
  }
  // The terminal's descriptor, whatever its state.
  int RawDescriptor() const { return fd_; }
  // Draws what changed in the cells, and the cursor, now: afterwards the
  // terminal shows exactly the cells.
  void Present(VideoCells& cells);
  // The same while output streams: draws only when the last drawing is a
  // frame old; otherwise the changes wait for a later call.
  void PresentCoalesced(VideoCells& cells);
  void SetFrame(std::chrono::microseconds frame) { frame_ = frame; }
  // Back to the terminal's own settings (before the shell), and to raw mode
  // again afterwards, with a full redraw.
  void Suspend();
  void Resume();
  bool IsRaw() const { return raw_; }

  // How long a lone ESC waits for the rest of a sequence.
  static constexpr int kEscapeWaitMs = 30;
  // The shortest time between two coalesced drawings (measured on a clock
  // that moves in steps of a few milliseconds).
  static constexpr std::chrono::microseconds kFrame{5000};

 private:
  explicit Console(int fd, bool owns_fd);
  void ReadAvailable();
  bool Idle() const;
  // After SIGWINCH, or always when `ask_terminal`, reads the terminal's
  // size; a signal or a new size means a full redraw.
  void CheckSize(bool ask_terminal);
  void Draw(VideoCells& cells);
  bool TooSmall() const;
  int fd_ = -1;
  int file_flags_ = -1;  // the descriptor's own flags, put back on Suspend
  bool owns_fd_ = false;
  bool raw_ = false;
  bool gone_ = false;
  bool redraw_ = true;  // the terminal shows something else: draw everything
  bool small_ = false;  // the terminal shows the line about its size
  int rows_ = 0;        // the terminal's size; 0: it does not say
  int columns_ = 0;
  std::chrono::microseconds frame_ = kFrame;
  std::chrono::nanoseconds drawn_at_{};  // on the coarse monotonic clock
  int restore_slot_ = -1;
  termios saved_{};
  ConsoleKeyDecoder decoder_;
  ConsolePresenter presenter_;
  std::uint64_t last_byte_ms_ = 0;
};

}  // namespace echoreq
