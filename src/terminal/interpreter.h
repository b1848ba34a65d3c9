// The local screen's ANSI/AVATAR interpreter: every byte the door sends the
// caller is fed to it, and it draws the result into the screen cells inside
// the text window (rows 1-23). It also keeps the only record of the caller's
// colour and cursor.
//
// The codes are read by the screen-code tokenizer (protocol/screen_codes.h);
// this is the engine that gives its actions their meaning on the screen. The
// cells, window and cursor it drives are kept by ScreenWriter
// (screen_writer.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "protocol/video.h"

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
  // Interprets every byte of `text` in order (the same as RenderByte on each).
  void Render(std::string_view text);

  std::uint8_t TextAttribute() const;
  int CursorRow() const;
  int CursorColumn() const;

  // The most bytes one AVATAR repeat pattern may render, nested groups and
  // repeated characters inside it included; the rest is dropped. A full
  // screen is 2000 cells, so this is far more than any real picture needs,
  // yet a few dozen bytes of nested groups can no longer hang the door.
  static constexpr std::size_t kPatternWorkLimit = 32768;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace echoreq
