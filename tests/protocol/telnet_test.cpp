#include "protocol/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace echoreq {
namespace {

using namespace std::string_literals;

// What a connection that the door has opened makes of `raw`: the data
// bytes, and the answers the door sends.
struct Decoded {
  std::string data;
  std::string replies;
};

Decoded DecodeWhole(const std::string& raw) {
  TelnetFilter filter;
  filter.Opening();
  Decoded out;
  filter.Decode(raw, out.data, out.replies);
  return out;
}

Decoded DecodeByteByByte(const std::string& raw) {
  TelnetFilter filter;
  filter.Opening();
  Decoded out;
  for (char c : raw) filter.Decode(std::string(1, c), out.data, out.replies);
  return out;
}

// Telnet command bytes as RFC 854 numbers them.
constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WONT = '\xfc', WILL = '\xfb';
constexpr char ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31, LINEMODE = 34;

std::string Cmd(char verb, char option) {
  return {IAC, verb, option};
}

struct DecodeCase {
  const char* name;
  std::string raw;
  std::string keys;
};

TEST(TelnetFilter, CommandsNeverReachTheDialogue) {
  const DecodeCase cases[] = {
      {"negotiations",
       "a\xff\xfb\x01\xff\xfd\x03\xff\xfc\x18\xff\xfe\x1f"
       "b"s,
       "ab"},
      {"negotiation of option 255",
       "\xff\xfd\xff"
       "x"s,
       "x"},
      {"subnegotiation", "\xff\xfa\x18\x00xterm\xff\xf0ok"s, "ok"},
      {"255 inside a subnegotiation", "\xff\xfa\x18\xff\xff\xf0\xff\xf0z"s, "z"},
      {"commands without data", "\xff\xf1\xff\xf9\xff\xf6q"s, "q"},
      {"escaped 255",
       "A\xff\xff"
       "B"s,
       "A\xff"
       "B"s},
      {"CR NUL", "x\r\0y"s, "x\ry"},
      {"CR LF", "x\r\ny"s, "x\ry"},
      {"CR CR LF", "\r\r\n"s, "\r\r"},
      {"LF alone and NUL alone", "\n\0"s, "\n\0"s},
      {"CR then negotiation then LF", "\r\xff\xfb\x01\n"s, "\r"},
      {"ESC letters pass", "\x1bh\x1bx"s, "\x1bh\x1bx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeWhole(c.raw).data, c.keys) << c.name;
    EXPECT_EQ(DecodeByteByByte(c.raw).data, c.keys) << c.name << " (split)";
  }
}

TEST(TelnetFilter, ResetForgetsAHalfSequence) {
  TelnetFilter filter;
  std::string out, replies;
  filter.Decode("\xff\xfa\x18"s, out, replies);  // a subnegotiation cut short by a flush
  filter.Reset();
  filter.Decode("ok", out, replies);
  EXPECT_EQ(out, "ok");
}

TEST(TelnetNegotiation, OpensAsBbsHostsDo) {
  TelnetFilter filter;
  EXPECT_EQ(filter.Opening(), Cmd(WILL, ECHO) + Cmd(WILL, SGA) + Cmd(DO, SGA));
  EXPECT_EQ(filter.Opening(), "");  // asked once
}

struct NegotiationCase {
  const char* name;
  std::string in;       // from the client, after the door's opening requests
  std::string replies;  // what the door answers
};

TEST(TelnetNegotiation, EveryRequestAnsweredOnceNoAnswerAnswered) {
  const NegotiationCase cases[] = {
      {"client agrees to all three", Cmd(DO, ECHO) + Cmd(DO, SGA) + Cmd(WILL, SGA), ""},
      {"client agrees twice", Cmd(DO, ECHO) + Cmd(DO, ECHO) + Cmd(WILL, SGA) + Cmd(WILL, SGA), ""},
      {"client refuses the door's requests", Cmd(DONT, ECHO) + Cmd(DONT, SGA) + Cmd(WONT, SGA), ""},
      {"client offers what the door does not want",
       Cmd(WILL, TTYPE) + Cmd(WILL, NAWS) + Cmd(WILL, LINEMODE),
       Cmd(DONT, TTYPE) + Cmd(DONT, NAWS) + Cmd(DONT, LINEMODE)},
      {"client asks for what the door does not do", Cmd(DO, TTYPE) + Cmd(DO, NAWS),
       Cmd(WONT, TTYPE) + Cmd(WONT, NAWS)},
      {"client offers to echo itself", Cmd(WILL, ECHO), Cmd(DONT, ECHO)},
      {"client confirms a refusal", Cmd(WILL, NAWS) + Cmd(WONT, NAWS), Cmd(DONT, NAWS)},
      {"client turns off what was agreed",
       Cmd(DO, SGA) + Cmd(DONT, SGA) + Cmd(WILL, SGA) + Cmd(WONT, SGA),
       Cmd(WONT, SGA) + Cmd(DONT, SGA)},
      {"client asks again after turning it off", Cmd(DO, ECHO) + Cmd(DONT, ECHO) + Cmd(DO, ECHO),
       Cmd(WONT, ECHO) + Cmd(WILL, ECHO)},
      {"refusals of options never on", Cmd(WONT, TTYPE) + Cmd(DONT, NAWS), ""},
      {"negotiation amid keys and a subnegotiation",
       "a" + Cmd(DO, ECHO) + "b\xff\xfa\x18\x01\xff\xf0" + Cmd(DO, NAWS) + "c", Cmd(WONT, NAWS)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeWhole(c.in).replies, c.replies) << c.name;
    EXPECT_EQ(DecodeByteByByte(c.in).replies, c.replies) << c.name << " (split)";
  }
}

TEST(TelnetNegotiation, ARefusalIsQueuedOnceUntilItHasGone) {
  TelnetFilter filter;
  filter.Opening();
  std::string data, replies;
  // A client that repeats what the door refuses, and does not read.
  for (int i = 0; i < 1000; ++i)
    filter.Decode(Cmd(DO, NAWS) + Cmd(WILL, TTYPE) + Cmd(DO, NAWS), data, replies);
  EXPECT_EQ(replies, Cmd(WONT, NAWS) + Cmd(DONT, TTYPE));
  // Once those have gone out, a request that comes again is refused again.
  filter.RepliesSent();
  replies.clear();
  filter.Decode(Cmd(WILL, TTYPE) + Cmd(WILL, TTYPE), data, replies);
  EXPECT_EQ(replies, Cmd(DONT, TTYPE));
  // Answers that change an option's state are never held back.
  replies.clear();
  filter.Decode(Cmd(DO, ECHO) + Cmd(DONT, ECHO) + Cmd(DO, ECHO) + Cmd(DONT, ECHO), data, replies);
  EXPECT_EQ(replies, Cmd(WONT, ECHO) + Cmd(WILL, ECHO) + Cmd(WONT, ECHO));
  EXPECT_EQ(data, "");
}

// A far end that answers every command it receives, answers included, as a
// careless client would: with the door it still comes to rest.
std::string CarelessAnswers(const std::string& in, bool agree) {
  std::string out;
  for (std::size_t i = 0; i + 2 < in.size(); i += 3) {
    const char verb = in[i + 1];
    const bool offer = verb == WILL || verb == WONT;
    const char yes = offer ? DO : WILL;
    const char no = offer ? DONT : WONT;
    const bool on = verb == WILL || verb == DO;
    out += Cmd(agree && on ? yes : no, in[i + 2]);
  }
  return out;
}

TEST(TelnetNegotiation, NoLoopWithAClientThatAnswersAnswers) {
  for (bool agree : {true, false}) {
    TelnetFilter filter;
    // The client's own requests, then its answers to the door's.
    std::string to_door =
        Cmd(WILL, NAWS) + Cmd(DO, TTYPE) + CarelessAnswers(filter.Opening(), agree);
    int rounds = 0;
    for (; rounds < 10 && !to_door.empty(); ++rounds) {
      std::string data, replies;
      filter.Decode(to_door, data, replies);
      EXPECT_EQ(data, "");
      to_door = CarelessAnswers(replies, agree);
    }
    EXPECT_EQ(rounds, 2) << (agree ? "agreeing" : "refusing") << " client";
  }
}

// What the door sends, as it reaches the client.
std::string Encoded(std::string_view bytes) {
  std::string out = "kept ";
  TelnetEncode(bytes, out);
  return out.substr(5);  // appended after what was there
}

TEST(TelnetFilter, EncodeDoublesOnly255) {
  EXPECT_EQ(Encoded("a\xff"
                    "b\xff\xff"s),
            "a\xff\xff"
            "b\xff\xff\xff\xff"s);
  EXPECT_EQ(Encoded("\r\n\0\xfe"s), "\r\n\0\xfe"s);
}

}  // namespace
}  // namespace echoreq
