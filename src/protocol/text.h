// The door's texts: code page 437 byte strings, and the numbers read from
// them as the door reads numbers from drop files and answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace echoreq {

// Letters a-z as capitals; every other byte as it is (code page 437's
// accented letters included).
std::string Upper(std::string_view text);
inline char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// Letters A-Z as small letters; every other byte as it is.
std::string Lower(std::string_view text);

// Lower case with a capital first letter and after every apostrophe, blank,
// hyphen and full stop (letters A-Z only).
std::string ProperCase(std::string_view text);
// The same into `out` (what it held is replaced), which allocates nothing
// once `out` has the room: a search puts every line of a list through it.
void ProperCaseInto(std::string_view text, std::string& out);

// The first place at or after `from` where `needle` stands in `text`, the
// letters A-Z and a-z matched without regard to case and every other byte
// as it is; npos when nowhere (an empty needle stands at `from`). Made for
// long texts: a keyword looked for through a whole block of a list.
std::size_t FindCaseBlind(std::string_view text, std::string_view needle, std::size_t from = 0);

// Trailing blanks removed.
std::string TrimRight(std::string_view text);

// Leading and trailing blanks removed.
std::string Trim(std::string_view text);

// The text with every control byte (0-31 and 127) written as "\xNN"
// (capital hex digits), so that a text from outside (an environment
// variable, a path) can go into a report on a terminal or a log without
// moving a cursor or changing a colour there.
std::string ShownSafely(std::string_view text);

// Leading spaces skipped; "&" starts a hexadecimal number (it and the
// character after it are skipped, every remaining character read as a hex
// digit); otherwise an optional "-" and the run of decimal digits. No digits
// give 0. ("  42abc" 42, "-7" -7, "&HFF" 255, "COM1" 0.)
std::int32_t TextToInteger(std::string_view text);

// The numeric value of a text as the door reads numbers from drop files and
// answers: leading blanks skipped, an optional sign, the leading decimal
// digits with an optional fraction; no digits give 0.
double NumericValue(std::string_view text);

// Rounds to the nearest integer, halves to even (1.5 -> 2, 2.5 -> 2); values beyond
// the 64-bit range saturate, NaN gives 0.
std::int64_t RoundHalfEven(double value);

// Code 0-255 of the i-th character (from 1), or -1 when i is 0 or beyond the text.
int CharCodeAt(std::string_view text, int i);

}  // namespace echoreq
