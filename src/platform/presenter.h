// Turns the 80 x 25 screen cells into the bytes that draw them on a
// terminal: code page 437 as UTF-8, PC attributes as 16-colour SGR with
// bright and blink, only the cells that changed since the last call, and the
// cursor where the cells have it.
#pragma once

#include <string>

#include "platform/video.h"

namespace echoreq {

// The UTF-8 text of a code page 437 byte (control bytes as their CP437 glyphs).
const char* Cp437ToUtf8(std::uint8_t byte);

// The SGR sequence for a PC attribute (foreground, bright, background, blink).
std::string AttributeSgr(std::uint8_t attribute);

class ConsolePresenter {
 public:
  // Bytes that bring the terminal up to date with `cells` and clear their
  // change marks; everything when `full` (or on the first call).
  std::string Render(VideoCells& cells, bool full = false);
  // Forget what the terminal shows: the next Render draws everything.
  void Invalidate() { drawn_ = false; }

 private:
  bool drawn_ = false;
};

}  // namespace echoreq
