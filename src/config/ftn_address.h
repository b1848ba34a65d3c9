// An FTN address: zone, net, node and point, as a network record stores it
// and as a netmail names its sender and receiver.
//
// Written "Z:N/F" for a node and "Z:N/F.P" for a point of it (point 0 is the
// node itself). Each part is a 16-bit word in the record and in the stored
// message; the record file keeps them signed, so a part read from text lies
// in 0..32767.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace echoreq {

struct FtnAddress {
  std::int16_t zone = 0;
  std::int16_t net = 0;
  std::int16_t node = 0;
  std::int16_t point = 0;

  // "Z:N/F" or "Z:N/F.P": every part one or more decimal digits, no sign, no
  // blank, nothing before or after, no part above 32767. Anything else is
  // refused whole: no address is half read from bad text. A domain
  // ("@fidonet") is not part of the address; the caller splits it off.
  static std::optional<FtnAddress> Parse(std::string_view text);

  // "Z:N/F", without the point: the node (the form the INTL line takes).
  std::string ZoneNetNode() const;
  // "Z:N/F.P", the point written even when it is 0.
  std::string ZoneNetNodePoint() const;

  friend bool operator==(const FtnAddress&, const FtnAddress&) = default;
};

}  // namespace echoreq
