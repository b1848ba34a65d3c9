/*
 * Render walks the screen cells row by row and returns one string of terminal codes and glyphs;
 * writing it out is left to the caller. It keeps a local note of the terminal's pen and cursor, so
 * that a colour code or a cursor move goes out only where the next drawn cell needs one.
 * AttributeSgr builds the colour codes, AppendMove the cursor moves, and the code page table gives
 * the glyphs. Between calls the presenter remembers only whether a first drawing has been made;
 * which cells are stale is recorded in the cells themselves, and Render clears that record.
 */
#include "platform/presenter.h"

#include <array>

namespace echoreq {
namespace {

// Code page 437 as UTF-8; the control bytes are the glyphs the PC's
// character generator shows for them (0 as a blank).
constexpr std::array<const char*, 256> kCp437 = {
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

// PC colour 0-7 as the ANSI colour number (red/blue and yellow/cyan swap).
constexpr std::array<char, 8> kPcToAnsi = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Appends n in decimal. The digits come out lowest first and are then copied backwards: 80 is
// stored as '0', '8' and appended as "80". The do-while makes 0 give one digit. n must not be
// negative, and must have at most eight digits to fit the buffer.
void AppendNumber(std::string& out, int n) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) out += digits[--count];
}

// Row and column go out as they are, since the terminal's cursor address counts from 1 just as the
// cells do.
void AppendMove(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

}  // namespace

// The pointer is to a string literal, so it stays valid for the whole run and must not be freed. A
// byte cannot index past the 256 entries.
const char* Cp437ToUtf8(std::uint8_t byte) {
  return kCp437[byte];
}

// The leading 0 resets the pen, so each sequence is complete in itself and a blink from the cell
// before cannot linger. For example, 1Eh has the bright bit set, foreground 6 and background 1,
// and gives ESC[0;93;44m.
std::string AttributeSgr(std::uint8_t attribute) {
  // Bright foregrounds as the 90-97 colours, so dark grey stays visible on
  // terminals that show bold without brightening it.
  std::string sgr = "\x1b[0;";
  if (attribute & 0x80) sgr += "5;";
  sgr += (attribute & 0x08) ? '9' : '3';
  sgr += kPcToAnsi[attribute & 7];
  sgr += ";4";
  // The mask keeps the blink bit, bit 7, out of the background colour.
  sgr += kPcToAnsi[(attribute >> 4) & 7];
  sgr += 'm';
  return sgr;
}

std::string ConsolePresenter::Render(VideoCells& cells, bool full) {
  full = full || !drawn_;
  std::string out;
  // A cursor move alone counts as a change, so it gets past this test and sends the new position
  // without any cell.
  if (!full && !cells.AnyChanged()) return out;
  // The cursor is hidden while cells are drawn so it does not flicker across.
  out += "\x1b[?25l";
  // -1 equals no attribute byte, so the first cell drawn in every call sends its colours.
  int attribute = -1;             // what the terminal's pen holds; unknown at first
  int at_row = 0, at_column = 0;  // where the terminal's cursor is; 0: unknown
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      // A skipped cell leaves the noted position behind, so the next drawn cell gets a move.
      // Changed cells at columns 5 and 6 of a row share one move; 5 and 9 need two.
      if (!full && !cells.Changed(row, column)) continue;
      const Cell cell = cells.At(row, column);
      if (row != at_row || column != at_column) AppendMove(out, row, column);
      if (cell.attribute != attribute) {
        out += AttributeSgr(cell.attribute);
        attribute = cell.attribute;
      }
      // No entry of the table is a control code, so a cell holding 0Ah, say, draws a glyph and
      // cannot move the terminal's cursor.
      out += kCp437[cell.character];
      at_row = row;
      // After column 80 the terminal's cursor position is its own affair.
      at_column = column < kScreenColumns ? column + 1 : 0;
    }
  }
  // Drawing left the terminal's cursor after the last cell, so it is put back before it is shown
  // again.
  AppendMove(out, cells.CursorRow(), cells.CursorColumn());
  out += "\x1b[?25h";
  // From here on the returned bytes are the only record of these changes. A caller that does not
  // deliver them must call Invalidate, or the terminal stays out of date.
  cells.ClearChanges();
  drawn_ = true;
  return out;
}

}  // namespace echoreq
