/*
 * Filters telnet commands out of received bytes one byte at a time and doubles 255 in outgoing
 * bytes. The decoder's state lives in the object, so one decoder must see a connection's bytes in
 * order.
 */
#include "platform/telnet.h"

namespace echoreq {

void TelnetDecoder::Decode(std::string_view raw, std::string& out) {
  for (char c : raw) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::kData:
        if (byte == telnet::kIac) {
          state_ = State::kIac;
        } else if (after_cr_ && (byte == 0 || byte == '\n')) {
          // Only one byte is swallowed per CR: CR NUL LF yields CR LF. Commands in between leave
          // the flag alone.
          after_cr_ = false;  // the second half of a telnet newline
        } else {
          after_cr_ = byte == '\r';
          out.push_back(c);
        }
        break;
      case State::kIac:
        if (byte == telnet::kIac) {
          after_cr_ = false;
          out.push_back(c);
          // 255 was handled above, so this range means 251 to 254, each followed by one option
          // byte.
          state_ = State::kData;
        } else if (byte >= telnet::kWill) {
          state_ = State::kOption;
        } else if (byte == telnet::kSb) {
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // NOP, GA, AYT, ...: a command without data
        }
        break;
      case State::kOption:
        state_ = State::kData;
        break;
      case State::kSub:
        if (byte == telnet::kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        // IAC SE ends it; IAC IAC is a 255 inside the subnegotiation.
        state_ = byte == telnet::kSe ? State::kData : State::kSub;
        break;
    }
  }
}

std::string TelnetEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char c : bytes) {
    out.push_back(c);
    if (static_cast<std::uint8_t>(c) == telnet::kIac) out.push_back(c);
  }
  return out;
}

}  // namespace echoreq
