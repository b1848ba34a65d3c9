// What the netmail, concurrency and tosser tests share: a clock fixed at one
// moment, whole-file reads, and a record addressed from
// one system to its uplink.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/ftn_address.h"
#include "config/network_record.h"
#include "platform/clock.h"

namespace echoreq::testing_netmail {

class FixedClock final : public Clock {
 public:
  explicit FixedClock(LocalDateTime when = {2026, 12, 23, 12, 0, 0}) : when_(when) {}
  std::uint32_t TickCount() override { return 0; }
  void DelayTicks(int) override {}
  LocalDateTime Now() override { return when_; }

 private:
  LocalDateTime when_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A record with the two addresses and the attribute set, everything else as
// a new record has it.
inline NetworkRecord AddressedRecord(FtnAddress uplink, FtnAddress own,
                                     std::int16_t attribute = 0) {
  NetworkRecord r;
  r.UplinkAddress = uplink;
  r.OwnAddress = own;
  r.NetmailAttribute = attribute;
  return r;
}

}  // namespace echoreq::testing_netmail
