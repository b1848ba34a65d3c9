#include "protocol/text.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "protocol/byte_vectors.h"

namespace echoreq {
namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperAscii(c);
  return result;
}

std::string Lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = LowerAscii(c);
  return result;
}

std::string ShownSafely(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
      continue;
    }
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0x0F];
  }
  return shown;
}

namespace {

// Where each of sixteen bytes lies from `low` to `high` (ASCII; the bytes
// from 80h up are below both), in two comparisons.
Bytes16 InRange(Bytes16 bytes, char low, char high) {
  return (bytes > static_cast<std::int8_t>(low - 1)) & (bytes < static_cast<std::int8_t>(high + 1));
}

// ProperCase of sixteen bytes, given the byte before each: the letters whose
// case is wrong for their place have bit 5 flipped.
Bytes16 ProperCase16(Bytes16 here, Bytes16 before) {
  const Bytes16 starts = (before == '\'') | (before == ' ') | (before == '-') | (before == '.');
  const Bytes16 wrong = (InRange(here, 'A', 'Z') & ~starts) | (InRange(here, 'a', 'z') & starts);
  return here ^ (wrong & 0x20);
}

}  // namespace

std::string ProperCase(std::string_view text) {
  std::string result;
  ProperCaseInto(text, result);
  return result;
}

void ProperCaseInto(std::string_view text, std::string& out) {
  // Every character depends only on itself and the one before it (a word
  // starts after an apostrophe, blank, hyphen or full stop, none of them a
  // letter, or at the start), so sixteen are done at once, in place. Done
  // twice, a character stays as it is, and the marks stay marks: sixteen
  // may overlap those done already.
  const std::size_t n = text.size();
  out.assign(text);
  char* const bytes = out.data();
  if (n < 16) {
    // A short text goes through room of its own.
    char here[16] = {};
    char before[16] = {' '};
    std::memcpy(here, bytes, n);
    if (n > 1) std::memcpy(before + 1, bytes, n - 1);
    const Bytes16 proper = ProperCase16(Load16(here), Load16(before));
    std::memcpy(bytes, &proper, n);
    return;
  }
  // Before the first character there is a word's start.
  char first_before[16] = {' '};
  std::memcpy(first_before + 1, bytes, 15);
  Store16(bytes, ProperCase16(Load16(bytes), Load16(first_before)));
  for (std::size_t i = 16; i < n; i += 16) {
    // The last sixteen end with the text.
    const std::size_t at = std::min(i, n - 16);
    Store16(bytes + at, ProperCase16(Load16(bytes + at), Load16(bytes + at - 1)));
  }
}

namespace {

// How common a byte is in the text of a list, roughly (letters by their
// share of English text, per mille, either case): the finder looks for the
// rarest pair of the needle first.
int Commonness(char c) {
  static constexpr int kLetters[26] = {82, 15, 28, 43, 127, 22, 20, 61, 70, 2,  8, 40, 24,
                                       67, 75, 19, 1,  60,  63, 91, 28, 10, 24, 2, 20, 1};
  const char folded = LowerAscii(c);
  if (folded >= 'a' && folded <= 'z') return kLetters[folded - 'a'];
  if (c == ' ') return 180;
  if (c >= '0' && c <= '9') return 10;
  return 5;
}

bool SameCaseBlind(const char* a, std::string_view b) {
  for (std::size_t i = 0; i < b.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

}  // namespace

std::size_t FindCaseBlind(std::string_view text, std::string_view needle, std::size_t from) {
  const std::size_t n = needle.size();
  if (from > text.size() || text.size() - from < n) return std::string_view::npos;
  if (n == 0) return from;
  // The pair of bytes the search looks for (at `pair` in the needle):
  // the rarest, so that few places need a closer look.
  std::size_t pair = 0;
  for (std::size_t j = 1; j + 1 < n; ++j) {
    if (Commonness(needle[j]) * Commonness(needle[j + 1]) <
        Commonness(needle[pair]) * Commonness(needle[pair + 1]))
      pair = j;
  }
  const char* const bytes = text.data();
  // Where the pair stands when the needle starts at `from`, and the last
  // such place.
  std::size_t at = from + pair;
  const std::size_t last = text.size() - n + pair;
  if (n >= 2) {
    // Sixteen places at a time, each byte with bit 5 set: a letter's two
    // cases meet, and a few other bytes meet theirs, so every place found
    // is then compared in full.
    const auto first = static_cast<std::int8_t>(needle[pair] | 0x20);
    const auto second = static_cast<std::int8_t>(needle[pair + 1] | 0x20);
    for (; at <= last && text.size() - at >= 17; at += 16) {
      const Bytes16 found =
          ((Load16(bytes + at) | 0x20) == first) & ((Load16(bytes + at + 1) | 0x20) == second);
      for (unsigned places = Mask16(found); places != 0; places &= places - 1) {
        const std::size_t place = at + static_cast<std::size_t>(std::countr_zero(places));
        if (place > last) return std::string_view::npos;
        if (SameCaseBlind(bytes + place - pair, needle)) return place - pair;
      }
    }
  }
  for (; at <= last; ++at) {
    if (LowerAscii(bytes[at]) == LowerAscii(needle[pair]) &&
        SameCaseBlind(bytes + at - pair, needle))
      return at - pair;
  }
  return std::string_view::npos;
}

std::string TrimRight(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

std::string Trim(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(' ');
  return begin == std::string_view::npos ? std::string() : TrimRight(text.substr(begin));
}

std::int32_t TextToInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i >= text.size()) return 0;
  std::int64_t value = 0;
  if (text[i] == '&') {
    i += 2;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      int digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        break;
      value = (value * 16 + digit) & 0xFFFFFFFF;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }
  bool negative = false;
  if (text[i] == '-') {
    negative = true;
    ++i;
  }
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

double NumericValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  double value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + (text[i] - '0');
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value += (text[i] - '0') * scale;
      scale /= 10;
    }
  }
  return negative ? -value : value;
}

std::int64_t RoundHalfEven(double value) {
  if (std::isnan(value)) return 0;
  // Beyond the range of the result a conversion would be undefined: saturate.
  constexpr double kLimit = 9.2233720368547748e18;  // 2^63
  if (value >= kLimit) return INT64_MAX;
  if (value <= -kLimit) return INT64_MIN;
  // nearbyint rounds in the current rounding mode, which is to nearest, ties to even.
  return static_cast<std::int64_t>(std::nearbyint(value));
}

int CharCodeAt(std::string_view text, int i) {
  if (i < 1 || static_cast<std::size_t>(i) > text.size()) return -1;
  return static_cast<unsigned char>(text[static_cast<std::size_t>(i) - 1]);
}

}  // namespace echoreq
