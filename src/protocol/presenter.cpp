#include "protocol/presenter.h"

#include <array>
#include <cstring>

#include "protocol/terminal_codes.h"

namespace echoreq {
namespace {

// Code page 437 as UTF-8; the control bytes are the glyphs the PC's
// character generator shows for them (0 as a blank).
constexpr std::array<const char*, 256> kCp437Text = {
    " ",
    "\xe2\x98\xba",
    "\xe2\x98\xbb",
    "\xe2\x99\xa5",
    "\xe2\x99\xa6",
    "\xe2\x99\xa3",
    "\xe2\x99\xa0",
    "\xe2\x80\xa2",  // 00
    "\xe2\x97\x98",
    "\xe2\x97\x8b",
    "\xe2\x97\x99",
    "\xe2\x99\x82",
    "\xe2\x99\x80",
    "\xe2\x99\xaa",
    "\xe2\x99\xab",
    "\xe2\x98\xbc",  // 08
    "\xe2\x96\xba",
    "\xe2\x97\x84",
    "\xe2\x86\x95",
    "\xe2\x80\xbc",
    "\xc2\xb6",
    "\xc2\xa7",
    "\xe2\x96\xac",
    "\xe2\x86\xa8",  // 10
    "\xe2\x86\x91",
    "\xe2\x86\x93",
    "\xe2\x86\x92",
    "\xe2\x86\x90",
    "\xe2\x88\x9f",
    "\xe2\x86\x94",
    "\xe2\x96\xb2",
    "\xe2\x96\xbc",  // 18
    " ",
    "!",
    "\"",
    "#",
    "$",
    "%",
    "&",
    "'",  // 20
    "(",
    ")",
    "*",
    "+",
    ",",
    "-",
    ".",
    "/",  // 28
    "0",
    "1",
    "2",
    "3",
    "4",
    "5",
    "6",
    "7",  // 30
    "8",
    "9",
    ":",
    ";",
    "<",
    "=",
    ">",
    "?",  // 38
    "@",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",  // 40
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",  // 48
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",  // 50
    "X",
    "Y",
    "Z",
    "[",
    "\\",
    "]",
    "^",
    "_",  // 58
    "`",
    "a",
    "b",
    "c",
    "d",
    "e",
    "f",
    "g",  // 60
    "h",
    "i",
    "j",
    "k",
    "l",
    "m",
    "n",
    "o",  // 68
    "p",
    "q",
    "r",
    "s",
    "t",
    "u",
    "v",
    "w",  // 70
    "x",
    "y",
    "z",
    "{",
    "|",
    "}",
    "~",
    "\xe2\x8c\x82",  // 78
    "\xc3\x87",
    "\xc3\xbc",
    "\xc3\xa9",
    "\xc3\xa2",
    "\xc3\xa4",
    "\xc3\xa0",
    "\xc3\xa5",
    "\xc3\xa7",  // 80
    "\xc3\xaa",
    "\xc3\xab",
    "\xc3\xa8",
    "\xc3\xaf",
    "\xc3\xae",
    "\xc3\xac",
    "\xc3\x84",
    "\xc3\x85",  // 88
    "\xc3\x89",
    "\xc3\xa6",
    "\xc3\x86",
    "\xc3\xb4",
    "\xc3\xb6",
    "\xc3\xb2",
    "\xc3\xbb",
    "\xc3\xb9",  // 90
    "\xc3\xbf",
    "\xc3\x96",
    "\xc3\x9c",
    "\xc2\xa2",
    "\xc2\xa3",
    "\xc2\xa5",
    "\xe2\x82\xa7",
    "\xc6\x92",  // 98
    "\xc3\xa1",
    "\xc3\xad",
    "\xc3\xb3",
    "\xc3\xba",
    "\xc3\xb1",
    "\xc3\x91",
    "\xc2\xaa",
    "\xc2\xba",  // A0
    "\xc2\xbf",
    "\xe2\x8c\x90",
    "\xc2\xac",
    "\xc2\xbd",
    "\xc2\xbc",
    "\xc2\xa1",
    "\xc2\xab",
    "\xc2\xbb",  // A8
    "\xe2\x96\x91",
    "\xe2\x96\x92",
    "\xe2\x96\x93",
    "\xe2\x94\x82",
    "\xe2\x94\xa4",
    "\xe2\x95\xa1",
    "\xe2\x95\xa2",
    "\xe2\x95\x96",  // B0
    "\xe2\x95\x95",
    "\xe2\x95\xa3",
    "\xe2\x95\x91",
    "\xe2\x95\x97",
    "\xe2\x95\x9d",
    "\xe2\x95\x9c",
    "\xe2\x95\x9b",
    "\xe2\x94\x90",  // B8
    "\xe2\x94\x94",
    "\xe2\x94\xb4",
    "\xe2\x94\xac",
    "\xe2\x94\x9c",
    "\xe2\x94\x80",
    "\xe2\x94\xbc",
    "\xe2\x95\x9e",
    "\xe2\x95\x9f",  // C0
    "\xe2\x95\x9a",
    "\xe2\x95\x94",
    "\xe2\x95\xa9",
    "\xe2\x95\xa6",
    "\xe2\x95\xa0",
    "\xe2\x95\x90",
    "\xe2\x95\xac",
    "\xe2\x95\xa7",  // C8
    "\xe2\x95\xa8",
    "\xe2\x95\xa4",
    "\xe2\x95\xa5",
    "\xe2\x95\x99",
    "\xe2\x95\x98",
    "\xe2\x95\x92",
    "\xe2\x95\x93",
    "\xe2\x95\xab",  // D0
    "\xe2\x95\xaa",
    "\xe2\x94\x98",
    "\xe2\x94\x8c",
    "\xe2\x96\x88",
    "\xe2\x96\x84",
    "\xe2\x96\x8c",
    "\xe2\x96\x90",
    "\xe2\x96\x80",  // D8
    "\xce\xb1",
    "\xc3\x9f",
    "\xce\x93",
    "\xcf\x80",
    "\xce\xa3",
    "\xcf\x83",
    "\xc2\xb5",
    "\xcf\x84",  // E0
    "\xce\xa6",
    "\xce\x98",
    "\xce\xa9",
    "\xce\xb4",
    "\xe2\x88\x9e",
    "\xcf\x86",
    "\xce\xb5",
    "\xe2\x88\xa9",  // E8
    "\xe2\x89\xa1",
    "\xc2\xb1",
    "\xe2\x89\xa5",
    "\xe2\x89\xa4",
    "\xe2\x8c\xa0",
    "\xe2\x8c\xa1",
    "\xc3\xb7",
    "\xe2\x89\x88",  // F0
    "\xc2\xb0",
    "\xe2\x88\x99",
    "\xc2\xb7",
    "\xe2\x88\x9a",
    "\xe2\x81\xbf",
    "\xc2\xb2",
    "\xe2\x96\xa0",
    "\xc2\xa0",  // F8
};

// Each glyph's bytes with their count, so drawing a cell copies them at once.
struct Glyph {
  char bytes[4];
  std::uint8_t size;
};

constexpr std::array<Glyph, 256> MakeGlyphs() {
  std::array<Glyph, 256> glyphs{};
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const char* text = kCp437Text[i];
    std::uint8_t size = 0;
    while (text[size] != '\0') {
      glyphs[i].bytes[size] = text[size];
      ++size;
    }
    glyphs[i].size = size;
  }
  return glyphs;
}

constexpr std::array<Glyph, 256> kGlyphs = MakeGlyphs();

// The ANSI colour digit of a PC colour, from the one colour map the door's
// output and its interpreter use too.
constexpr char AnsiDigit(int pc_colour) {
  return static_cast<char>('0' + AnsiColourOf(pc_colour));
}

// The most bytes one Render can produce: every cell with a move, a pen
// change and a three-byte glyph, and every recorded scroll.
constexpr std::size_t kMoveBytes = 8;  // ESC [ 25 ; 80 H
constexpr std::size_t kPenBytes = 12;  // ESC [ 0 ; 5 ; 93 ; 44 m
constexpr std::size_t kScrollBytes = 4 + 8 + kMoveBytes + 2 * kScreenRows;
constexpr std::size_t kMostBytes =
    static_cast<std::size_t>(kScreenRows) * kScreenColumns * (kMoveBytes + kPenBytes + 3) +
    VideoCells::kMaxScrolls * kScrollBytes + 64;

// Appends to a buffer that has room for kMostBytes.
class Writer {
 public:
  explicit Writer(char* at) : at_(at) {}
  char* At() const { return at_; }
  void Put(char c) { *at_++ = c; }
  void Put(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void Number(int n) {
    if (n >= 10) Put(static_cast<char>('0' + n / 10));
    Put(static_cast<char>('0' + n % 10));
  }
  void Move(int row, int column) {
    Put("\x1b[");
    Number(row);
    Put(';');
    Number(column);
    Put('H');
  }
  void Glyph(std::uint8_t character) {
    const echoreq::Glyph& glyph = kGlyphs[character];
    std::memcpy(at_, glyph.bytes, 4);  // the table has room; only `size` count
    at_ += glyph.size;
  }
  // The pen from `from` (-1: unknown, so everything is set after a reset)
  // to `to`: blink, then foreground, then background, each only when it
  // differs. Bright foregrounds are the 90-97 colours, so dark grey stays
  // visible on terminals that show bold without brightening it.
  void Pen(int from, int to) {
    Put("\x1b[");
    bool more = false;
    const auto separate = [&] {
      if (more) Put(';');
      more = true;
    };
    if (from < 0) {
      // After the reset blink is off and both colours are to be set.
      Put("0;");
      from = (to & 0x7F) ^ 0x7F;
    }
    if ((from ^ to) & 0x80) {
      separate();
      Put((to & 0x80) ? "5" : "25");
    }
    if ((from ^ to) & 0x0F) {
      separate();
      Put((to & 0x08) ? '9' : '3');
      Put(AnsiDigit(to));
    }
    if ((from ^ to) & 0x70) {
      separate();
      Put('4');
      Put(AnsiDigit(to >> 4));
    }
    Put('m');
  }

 private:
  char* at_;
};

}  // namespace

std::string_view Cp437ToUtf8(std::uint8_t byte) {
  return {kGlyphs[byte].bytes, kGlyphs[byte].size};
}

std::string AttributeSgr(std::uint8_t attribute) {
  char bytes[kPenBytes];
  Writer writer(bytes);
  writer.Pen(-1, attribute);
  return std::string(bytes, static_cast<std::size_t>(writer.At() - bytes));
}

ConsolePresenter::ConsolePresenter() : buffer_(new char[kMostBytes]) {}

void ConsolePresenter::Invalidate() {
  drawn_ = false;
}

std::string_view ConsolePresenter::Render(VideoCells& cells, bool full) {
  full = full || !drawn_;
  if (!full && !cells.AnyChanged()) return {};
  Writer out(buffer_.get());
  if (full) {
    // Nothing the terminal shows is known: every cell is drawn.
    pen_ = -1;
    at_row_ = 0;
    known_.fill(false);
  }
  int rows = 0;
  for (int row = 1; row <= kScreenRows; ++row) rows += full || !cells.ChangedSpan(row).Empty();
  // The cursor is hidden while more than one row is drawn, so that it does
  // not flicker across the screen; only once something is drawn at all.
  const bool hide = rows > 1 || (!full && !cells.Scrolls().empty());
  bool hidden = false;
  const auto drawing = [&] {
    if (hide && !hidden) out.Put("\x1b[?25l");
    hidden = hide;
  };
  if (!full && !cells.Scrolls().empty()) {
    drawing();
    out = Writer(ReplayScrolls(cells, out.At()));
  }

  for (int row = 1; row <= kScreenRows; ++row) {
    VideoCells::Span span = cells.ChangedSpan(row);
    if (full) span = VideoCells::Span{1, kScreenColumns};
    if (span.Empty()) continue;
    const std::size_t row_offset = static_cast<std::size_t>(row - 1) * kScreenColumns * 2;
    const std::uint8_t* now = cells.RowCells(row);
    std::uint8_t* shown = shown_.data() + row_offset;
    const bool known = known_[static_cast<std::size_t>(row)];
    for (int column = span.first; column <= span.last; ++column) {
      const std::size_t at = static_cast<std::size_t>(column - 1) * 2;
      if (known && now[at] == shown[at] && now[at + 1] == shown[at + 1]) continue;
      drawing();
      if (at_row_ != row || at_column_ != column) {
        // A short gap of unchanged cells in the pen's colour is cheaper
        // drawn again than jumped.
        bool fill = known && at_row_ == row && at_column_ >= 1 && at_column_ < column &&
                    column - at_column_ <= 3;
        for (int gap = at_column_; fill && gap < column; ++gap)
          fill = now[static_cast<std::size_t>(gap - 1) * 2 + 1] == pen_;
        if (fill) {
          for (int gap = at_column_; gap < column; ++gap)
            out.Glyph(now[static_cast<std::size_t>(gap - 1) * 2]);
        } else {
          out.Move(row, column);
        }
      }
      const std::uint8_t attribute = now[at + 1];
      if (attribute != pen_) {
        out.Pen(pen_, attribute);
        pen_ = attribute;
      }
      out.Glyph(now[at]);
      at_row_ = row;
      // After column 80 the terminal's cursor position is its own affair.
      at_column_ = column < kScreenColumns ? column + 1 : 0;
    }
    const std::size_t from = static_cast<std::size_t>(span.first - 1) * 2;
    std::memcpy(shown + from, now + from, static_cast<std::size_t>(span.last - span.first + 1) * 2);
    known_[static_cast<std::size_t>(row)] = true;
  }

  if (at_row_ != cells.CursorRow() || at_column_ != cells.CursorColumn()) {
    out.Move(cells.CursorRow(), cells.CursorColumn());
    at_row_ = cells.CursorRow();
    at_column_ = cells.CursorColumn();
  }
  if (hidden) out.Put("\x1b[?25h");
  cells.ClearChanges();
  drawn_ = true;
  return {buffer_.get(), static_cast<std::size_t>(out.At() - buffer_.get())};
}

// The recorded scrolls as the terminal's own: a scroll region, then line
// feeds at its bottom (up) or reverse index at its top (down). The lines
// that come in are drawn afterwards with the rest of the changes, so the
// colour the terminal fills them with does not matter; the pen is reset
// first so that a terminal filling with it does not colour the columns
// right of 80.
char* ConsolePresenter::ReplayScrolls(const VideoCells& cells, char* at) {
  const auto scrolls = cells.Scrolls();
  if (scrolls.empty()) return at;
  Writer out(at);
  constexpr std::size_t kRowBytes = kScreenColumns * 2;
  out.Put("\x1b[0m");
  pen_ = -1;
  for (const VideoCells::Scroll& scroll : scrolls) {
    out.Put("\x1b[");
    out.Number(scroll.top);
    out.Put(';');
    out.Number(scroll.bottom);
    out.Put('r');
    const int count = scroll.lines > 0 ? scroll.lines : -scroll.lines;
    const int kept = scroll.bottom - scroll.top + 1 - count;
    if (scroll.lines > 0) {
      out.Move(scroll.bottom, 1);
      for (int i = 0; i < count; ++i) out.Put('\n');
    } else {
      out.Move(scroll.top, 1);
      for (int i = 0; i < count; ++i) out.Put("\x1bM");
    }
    const int from = scroll.lines > 0 ? scroll.top + count : scroll.top;
    const int to = scroll.lines > 0 ? scroll.top : scroll.top + count;
    const int fresh = scroll.lines > 0 ? scroll.bottom - count + 1 : scroll.top;
    std::memmove(shown_.data() + static_cast<std::size_t>(to - 1) * kRowBytes,
                 shown_.data() + static_cast<std::size_t>(from - 1) * kRowBytes,
                 static_cast<std::size_t>(kept) * kRowBytes);
    std::memmove(&known_[static_cast<std::size_t>(to)], &known_[static_cast<std::size_t>(from)],
                 static_cast<std::size_t>(kept) * sizeof(bool));
    for (int row = fresh; row < fresh + count; ++row) known_[static_cast<std::size_t>(row)] = false;
  }
  // Back to the whole screen; where that leaves the cursor differs.
  out.Put("\x1b[r");
  at_row_ = 0;
  return out.At();
}

}  // namespace echoreq
