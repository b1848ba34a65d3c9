// The caller's character set. The door speaks code page 437 with ANSI and
// AVATAR codes, as BBS terminals do; a caller on a UTF-8 terminal (telnet or
// ssh from xterm, tmux, Windows Terminal) gets every glyph the door sends as
// UTF-8, and his keys taken back to code page 437.
//
// What is translated is what the door means as a character: text bytes from
// 20h up, and the control-range glyphs (01h-1Fh) that the local screen shows
// as characters. CR, LF, BS, TAB, BEL, FF, ESC and NUL pass as they are, and
// so do the AVATAR codes (^V, ^Y) and every byte of an ANSI sequence or of an
// AVATAR code's parameters (an attribute, a row, a repeat count), so that the
// caller's terminal reads the same codes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/screen_codes.h"

namespace echoreq {

enum class Charset { kCp437, kUtf8 };

// Code page 437 text with its codes, as UTF-8 for a UTF-8 terminal: the
// characters that the screen codes' tokenizer (screen_codes.h) finds printed
// are translated, every other byte passes as it is. Sequences split across
// calls are carried over.
class Utf8Encoder {
 public:
  void Encode(std::string_view cp437, std::string& out);
  // The same translation of a whole text: `cp437` itself where nothing in
  // it changes (plain ASCII, CR and LF outside every code, as most lines of
  // a listing are), otherwise the translation, put into `room`.
  std::string_view Translate(std::string_view cp437, std::string& room);

 private:
  ScreenCodeParser codes_;
};

// The caller's UTF-8 keys as code page 437: a character with a glyph there
// becomes that byte; any other character, and every byte of an invalid or
// cut-off sequence, is dropped without taking the byte after it along. Bytes
// below 80h pass as they are. A sequence split across calls is carried over.
class Utf8KeyDecoder {
 public:
  void Decode(std::string_view utf8, std::string& out);

 private:
  char32_t code_point_ = 0;
  int wanted_ = 0;       // continuation bytes still to come
  char32_t lowest_ = 0;  // the lowest code point the sequence may hold
};

// A code page 437 caller's keys, where a host translates the door's code page
// 437 for its UTF-8 callers but passes their keys on untranslated (ENiGMA½
// does): a well-formed UTF-8 sequence of two to four bytes whose character
// has a glyph in code page 437 becomes that byte, since no code page 437
// caller types such pairs; every other byte passes as it is. A sequence
// split across calls is held (four bytes at most); Release gives what is
// held back as it came, for when no more bytes are on their way.
class Cp437KeyDecoder {
 public:
  void Decode(std::string_view raw, std::string& out);
  void Release(std::string& out);

 private:
  std::string held_;
  char32_t code_point_ = 0;
  int wanted_ = 0;
  char32_t lowest_ = 0;
};

// The code page 437 byte (20h-7Eh, 80h-FFh) whose glyph is `code_point`.
std::optional<std::uint8_t> Cp437OfCodePoint(char32_t code_point);

}  // namespace echoreq
