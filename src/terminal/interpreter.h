// The local screen's ANSI/AVATAR interpreter: every byte the door sends the
// caller is fed to it, one at a time, and it draws the result into the
// screen cells inside the text window (rows 1-23). It also keeps the only
// record of the caller's colour and cursor.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/video.h"

namespace echoreq {

class LocalInterpreter {
 public:
  explicit LocalInterpreter(VideoCells& cells);
  ~LocalInterpreter();

  // Settings the interpreter reads: AVATAR codes on (LocalAvatar = 1), the
  // text rows (TextRows, the scroll count of an AVATAR area command asking
  // for 0), and a monochrome display (colour codes ignored).
  void Configure(bool local_avatar, int text_rows, bool monochrome = false);
  // Attribute 7, every state back to text, insert mode off, the window rows
  // 1-23, the cursor and the saved cursor at the window's top-left. The
  // screen is not cleared.
  void ResetLocalScreen();
  // Interprets one byte.
  void RenderByte(std::uint8_t byte);

  std::uint8_t TextAttribute() const;
  int CursorRow() const;
  int CursorColumn() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace echoreq
