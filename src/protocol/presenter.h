// Turns the 80 x 25 screen cells into the bytes that draw them on a
// terminal: code page 437 as UTF-8, PC attributes as 16-colour SGR with
// bright and blink, only the cells that changed since the last call, and the
// cursor where the cells have it. Window scrolls become the terminal's own
// scrolls, so a listing costs about one row of bytes per line.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/video.h"

namespace echoreq {

// The UTF-8 text of a code page 437 byte (control bytes as their CP437
// glyphs); the bytes are followed by a NUL as well.
std::string_view Cp437ToUtf8(std::uint8_t byte);

// The SGR sequence for a PC attribute (foreground, bright, background, blink).
std::string AttributeSgr(std::uint8_t attribute);

class ConsolePresenter {
 public:
  ConsolePresenter();
  // Bytes that bring the terminal up to date with `cells` and clear their
  // change marks: the recorded scrolls as the terminal's own, then the
  // changed cells that differ from what the terminal shows, then the cursor.
  // Everything when `full`, on the first call and after Invalidate. The
  // bytes stay valid until the next call.
  std::string_view Render(VideoCells& cells, bool full = false);
  // Forget what the terminal shows: the next Render draws everything.
  void Invalidate();

 private:
  char* ReplayScrolls(const VideoCells& cells, char* at);

  // Room for the largest Render, left unwritten until used, so that only
  // what drawing needs becomes resident.
  std::unique_ptr<char[]> buffer_;
  // What the terminal shows, laid out as the cells' memory; rows not known
  // (scrolled in, not drawn yet) are drawn whatever they hold.
  std::array<std::uint8_t, kScreenRows * kScreenColumns * 2> shown_{};
  std::array<bool, kScreenRows + 1> known_{};  // by row; [0] unused
  bool drawn_ = false;
  int pen_ = -1;  // the terminal's attribute; -1 unknown
  // Where the terminal's cursor is; row 0 or column 0: unknown.
  int at_row_ = 0;
  int at_column_ = 0;
};

}  // namespace echoreq
