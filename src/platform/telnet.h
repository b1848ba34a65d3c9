// The telnet layer for a line that carries a caller's raw telnet connection.
//
// Received: IAC IAC is a 255 data byte; every other command, every option
// negotiation (WILL, WONT, DO, DONT + option) and every subnegotiation
// (SB ... IAC SE) is taken out of the stream and dropped without an answer.
// The host that handed the connection over has already agreed the options
// with the client, so the door neither accepts nor refuses anything: a
// refusal arriving late could undo what the host set up (a WONT ECHO would
// turn the client's local echo back on). CR NUL and CR LF read as one CR.
//
// Sent: a 255 byte is doubled.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace echoreq {

namespace telnet {
inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;
}  // namespace telnet

class TelnetDecoder {
 public:
  // Appends the data bytes among `raw` to `out`; never more bytes than `raw`
  // holds. Sequences split across calls are carried over.
  void Decode(std::string_view raw, std::string& out);
  // Forgets a half-received sequence (after an input flush).
  void Reset() { state_ = State::kData; }

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };
  State state_ = State::kData;
  bool after_cr_ = false;  // the last data byte was CR
};

// `bytes` with every 255 doubled.
std::string TelnetEncode(std::string_view bytes);

}  // namespace echoreq
