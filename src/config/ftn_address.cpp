#include "config/ftn_address.h"

namespace echoreq {
namespace {

constexpr int kLargestPart = 32767;

// Reads one part from the front of `text` into `part`: one or more digits,
// not above the largest part. On success `text` is left after the digits.
bool TakePart(std::string_view& text, std::int16_t& part) {
  std::size_t length = 0;
  int value = 0;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9') {
    value = value * 10 + (text[length] - '0');
    if (value > kLargestPart) return false;
    ++length;
  }
  if (length == 0) return false;
  part = static_cast<std::int16_t>(value);
  text.remove_prefix(length);
  return true;
}

// Takes `separator` from the front of `text`.
bool TakeSeparator(std::string_view& text, char separator) {
  if (text.empty() || text.front() != separator) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<FtnAddress> FtnAddress::Parse(std::string_view text) {
  FtnAddress address;
  if (!TakePart(text, address.zone) || !TakeSeparator(text, ':') || !TakePart(text, address.net) ||
      !TakeSeparator(text, '/') || !TakePart(text, address.node))
    return std::nullopt;
  if (!text.empty() && (!TakeSeparator(text, '.') || !TakePart(text, address.point)))
    return std::nullopt;
  if (!text.empty()) return std::nullopt;
  return address;
}

std::string FtnAddress::ZoneNetNode() const {
  return std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
}

std::string FtnAddress::ZoneNetNodePoint() const {
  return ZoneNetNode() + "." + std::to_string(point);
}

}  // namespace echoreq
