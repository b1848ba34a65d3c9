// The telnet layer for a line that carries a caller's raw telnet connection
// (the host hands the door the connection as the client opened it).
//
// The door opens the connection as BBS hosts do: it offers to echo (WILL
// ECHO) and to suppress go-ahead (WILL SUPPRESS-GO-AHEAD) and asks the client
// to suppress go-ahead as well (DO SUPPRESS-GO-AHEAD). That takes a plain
// telnet client out of its line mode: each key goes out as it is typed, and
// only the door's echo shows it. Every other option asked of the door is
// refused (WONT for a DO, DONT for a WILL). Each option's state is kept on
// both sides as RFC 1143 describes, so every request gets one answer, no
// answer is ever answered, and no negotiation loop can start.
//
// Received: IAC IAC is a 255 data byte; every other command and every
// subnegotiation (SB ... IAC SE) is taken out of the stream. CR NUL and
// CR LF read as one CR.
//
// Sent: a 255 data byte is doubled; the door's own requests and answers go
// out as they are.
#pragma once

#include <array>
#include <bitset>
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
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
}  // namespace telnet

class TelnetFilter {
 public:
  // The door's opening requests, sent before anything else.
  std::string Opening();
  // Appends the data bytes among `raw` to `data` (never more bytes than
  // `raw` holds) and the answers the door owes the client to `replies`.
  // Sequences split across calls are carried over.
  void Decode(std::string_view raw, std::string& data, std::string& replies);
  // Forgets a half-received sequence (after an input flush); what was agreed
  // stays agreed.
  void Reset() { state_ = State::kData; }
  // How many of the door's own requests the client has answered so far.
  int answers() const { return answers_; }
  // Every answer handed out so far has gone to the client: a refused request
  // that comes again is refused again.
  void RepliesSent() {
    wont_waiting_.reset();
    dont_waiting_.reset();
  }

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };
  // One side of one option. The door never withdraws an option it has
  // agreed to, so RFC 1143's WANTNO states never arise.
  enum class Side : std::uint8_t { kNo, kYes, kWantYes };

  void Negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies);

  State state_ = State::kData;
  std::uint8_t verb_ = 0;        // WILL, WONT, DO or DONT, awaiting its option
  bool after_cr_ = false;        // the last data byte was CR
  std::array<Side, 256> us_{};   // the door's side: WILL / WONT
  std::array<Side, 256> him_{};  // the client's side: DO / DONT

  int answers_ = 0;

  // Refusals handed out and not yet sent (see RepliesSent).
  std::bitset<256> wont_waiting_;
  std::bitset<256> dont_waiting_;
};

// `bytes` with every 255 doubled, appended to `out`.
void TelnetEncode(std::string_view bytes, std::string& out);

}  // namespace echoreq
