#include "protocol/telnet.h"

namespace echoreq {
namespace {

// What the door agrees to: to echo and to suppress go-ahead itself, and the
// client's suppressing go-ahead.
bool DoorWill(std::uint8_t option) {
  return option == telnet::kEcho || option == telnet::kSuppressGoAhead;
}
bool DoorWants(std::uint8_t option) {
  return option == telnet::kSuppressGoAhead;
}

void Command(std::string& out, std::uint8_t verb, std::uint8_t option) {
  out.push_back(static_cast<char>(telnet::kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

}  // namespace

std::string TelnetFilter::Opening() {
  std::string out;
  for (std::uint8_t option : {telnet::kEcho, telnet::kSuppressGoAhead}) {
    if (us_[option] != Side::kNo) continue;
    us_[option] = Side::kWantYes;
    Command(out, telnet::kWill, option);
  }
  if (him_[telnet::kSuppressGoAhead] == Side::kNo) {
    him_[telnet::kSuppressGoAhead] = Side::kWantYes;
    Command(out, telnet::kDo, telnet::kSuppressGoAhead);
  }
  return out;
}

void TelnetFilter::Negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies) {
  const bool about_us = verb == telnet::kDo || verb == telnet::kDont;
  const bool enable = verb == telnet::kWill || verb == telnet::kDo;
  Side& side = about_us ? us_[option] : him_[option];
  const std::uint8_t yes = about_us ? telnet::kWill : telnet::kDo;
  const std::uint8_t no = about_us ? telnet::kWont : telnet::kDont;
  switch (side) {
    case Side::kNo:
      if (!enable) break;  // already off: nothing to answer
      if (about_us ? DoorWill(option) : DoorWants(option)) {
        side = Side::kYes;
        Command(replies, yes, option);
      } else {
        // Refused, and the state stays as it was: the same refusal once.
        auto waiting = (about_us ? wont_waiting_ : dont_waiting_)[option];
        if (waiting) break;
        waiting = true;
        Command(replies, no, option);
      }
      break;
    case Side::kYes:
      if (enable) break;  // already on
      side = Side::kNo;   // the other side turns it off; that is acknowledged
      Command(replies, no, option);
      break;
    case Side::kWantYes:
      // The answer to the door's own request: agreed or refused, never answered.
      side = enable ? Side::kYes : Side::kNo;
      ++answers_;
      break;
  }
}

void TelnetFilter::Decode(std::string_view raw, std::string& data, std::string& replies) {
  for (char c : raw) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::kData:
        if (byte == telnet::kIac) {
          state_ = State::kIac;
        } else if (after_cr_ && (byte == 0 || byte == '\n')) {
          after_cr_ = false;  // the second half of a telnet newline
        } else {
          after_cr_ = byte == '\r';
          data.push_back(c);
        }
        break;
      case State::kIac:
        if (byte == telnet::kIac) {
          after_cr_ = false;
          data.push_back(c);
          state_ = State::kData;
        } else if (byte >= telnet::kWill) {
          verb_ = byte;
          state_ = State::kOption;
        } else if (byte == telnet::kSb) {
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // NOP, GA, AYT, ...: a command without data
        }
        break;
      case State::kOption:
        Negotiate(verb_, byte, replies);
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

void TelnetEncode(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    out.push_back(c);
    if (static_cast<std::uint8_t>(c) == telnet::kIac) out.push_back(c);
  }
}

}  // namespace echoreq
