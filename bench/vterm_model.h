// The reference terminal the benchmarks check their output against:
// libvterm's screen read back as PC cells (a Unicode character and a PC
// attribute), and code page 437 turned into Unicode by glibc's iconv, so
// that neither side of a comparison borrows the door's own tables.
#pragma once

#include <iconv.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace echoreq::bench {

// The Unicode character of each code page 437 byte, as glibc's CP437
// converter gives it (bytes below 20h and 7Fh are controls there: the
// benchmarks' streams hold none of them as characters).
inline const std::array<char32_t, 256>& Cp437Unicode() {
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> out{};
    iconv_t cd = ::iconv_open("UTF-32LE", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP437");
    for (int byte = 0; byte < 256; ++byte) {
      char in = static_cast<char>(byte);
      unsigned char code[4] = {};
      char* in_at = &in;
      char* out_at = reinterpret_cast<char*>(code);
      std::size_t in_left = 1, out_left = sizeof code;
      ::iconv(cd, &in_at, &in_left, &out_at, &out_left);
      out[static_cast<std::size_t>(byte)] =
          static_cast<char32_t>(code[0] | code[1] << 8 | code[2] << 16 | code[3] << 24);
    }
    ::iconv_close(cd);
    return out;
  }();
  return table;
}

inline void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A code page 437 stream with its ANSI codes (all in ASCII) as UTF-8.
inline std::string Cp437StreamAsUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 4);
  for (char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80)
      out += c;
    else
      AppendUtf8(Cp437Unicode()[byte], out);
  }
  return out;
}

struct ScreenCell {
  char32_t character = ' ';
  std::uint8_t attribute = 7;
  bool operator==(const ScreenCell&) const = default;
};

// A screen of `rows` x 80 cells, row by row from the top.
using Screen = std::vector<ScreenCell>;

struct ScreenShot {
  int rows = 0;
  Screen cells;
  int cursor_row = 1;  // 1-based
  int cursor_column = 1;
};

// PC colour of each ANSI colour number (red and blue, yellow and cyan swap).
constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A libvterm terminal of `rows` x 80, UTF-8 or 8-bit.
class VtermModel {
 public:
  VtermModel(int rows, bool utf8) : rows_(rows), vt_(vterm_new(rows, 80)) {
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    vterm_screen_reset(vterm_obtain_screen(vt_), 1);
  }
  ~VtermModel() { vterm_free(vt_); }
  VtermModel(const VtermModel&) = delete;
  VtermModel& operator=(const VtermModel&) = delete;

  // In pieces: libvterm decodes a write's text on the stack, so a write of
  // megabytes would overflow it. A piece never ends inside a UTF-8
  // character, which libvterm 0.1 would take for two broken ones.
  void Feed(std::string_view bytes) {
    constexpr std::size_t kPiece = 4096;
    while (!bytes.empty()) {
      std::size_t n = std::min(kPiece, bytes.size());
      while (n < bytes.size() && n > 1 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
        --n;
      vterm_input_write(vt_, bytes.data(), n);
      bytes.remove_prefix(n);
    }
  }

  // The screen as PC cells: the default colours are white on black, bold or
  // a colour number of 8 and up is the bright bit, blink is bit 7.
  ScreenShot Shot() const {
    ScreenShot shot;
    shot.rows = rows_;
    VTermScreen* screen = vterm_obtain_screen(vt_);
    for (int row = 0; row < rows_; ++row) {
      for (int column = 0; column < 80; ++column) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
        int fg = 7, bg = 0;
        bool bright = cell.attrs.bold;
        if (VTERM_COLOR_IS_INDEXED(&cell.fg)) {
          fg = kPcOfAnsi[cell.fg.indexed.idx & 7];
          bright = bright || cell.fg.indexed.idx >= 8;
        }
        if (VTERM_COLOR_IS_INDEXED(&cell.bg)) bg = kPcOfAnsi[cell.bg.indexed.idx & 7];
        const int attribute = fg | (bright ? 8 : 0) | bg << 4 | (cell.attrs.blink ? 0x80 : 0);
        shot.cells.push_back({cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]),
                              static_cast<std::uint8_t>(attribute)});
      }
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
    shot.cursor_row = cursor.row + 1;
    shot.cursor_column = cursor.col + 1;
    return shot;
  }

 private:
  int rows_;
  VTerm* vt_;
};

// The first difference between two shots over their first `rows` rows (and
// the cursor when `cursor`), as a sentence; empty when they agree.
inline std::string Difference(const ScreenShot& want, const ScreenShot& got, int rows,
                              bool cursor = true) {
  const auto hex = [](unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return std::string(text);
  };
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const std::size_t at = static_cast<std::size_t>((row - 1) * 80 + (column - 1));
      const ScreenCell& w = want.cells.at(at);
      const ScreenCell& g = got.cells.at(at);
      if (w == g) continue;
      return "row " + std::to_string(row) + " column " + std::to_string(column) + ": U+" +
             hex(static_cast<unsigned>(g.character)) + " in " + hex(g.attribute) + " where U+" +
             hex(static_cast<unsigned>(w.character)) + " in " + hex(w.attribute) + " was expected";
    }
  }
  if (cursor && (want.cursor_row != got.cursor_row || want.cursor_column != got.cursor_column))
    return "the cursor at " + std::to_string(got.cursor_row) + "," +
           std::to_string(got.cursor_column) + " where " + std::to_string(want.cursor_row) + "," +
           std::to_string(want.cursor_column) + " was expected";
  return "";
}

}  // namespace echoreq::bench
