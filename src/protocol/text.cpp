#include "protocol/text.h"

#include <cmath>
#include <cstdint>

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

std::string ProperCase(std::string_view text) {
  std::string result(text);
  if (result.empty()) return result;
  for (char& c : result) c = LowerAscii(c);
  result[0] = UpperAscii(result[0]);
  for (std::size_t i = 0; i + 1 < result.size(); ++i) {
    const char c = result[i];
    if (c == '\'' || c == ' ' || c == '-' || c == '.') result[i + 1] = UpperAscii(result[i + 1]);
  }
  return result;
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
