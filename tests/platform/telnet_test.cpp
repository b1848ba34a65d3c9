/*
 * Feeds raw telnet streams to the decoder and checks the keys that come out. Each filter case is
 * decoded twice, whole and one byte per call, because a network read may end anywhere and the
 * decoder must carry its state over.
 */
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace echoreq {
namespace {

using namespace std::string_literals;

std::string DecodeWhole(const std::string& raw) {
  TelnetDecoder decoder;
  std::string out;
  decoder.Decode(raw, out);
  return out;
}

std::string DecodeByteByByte(const std::string& raw) {
  TelnetDecoder decoder;
  std::string out;
  for (char c : raw) decoder.Decode(std::string(1, c), out);
  return out;
}

struct DecodeCase {
  const char* name;
  std::string raw;
  std::string keys;
};

TEST(TelnetFilter, CommandsNeverReachTheDialogue) {
  // In the fourth case the doubled 255 is data, so the 240 after it does not end the
  // subnegotiation; only the later 255 240 does, leaving z. Literals are split where a letter such
  // as b would be read as another hex digit, and the s suffix keeps embedded NULs.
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
    EXPECT_EQ(DecodeWhole(c.raw), c.keys) << c.name;
    EXPECT_EQ(DecodeByteByByte(c.raw), c.keys) << c.name << " (split)";
  }
}

TEST(TelnetFilter, ResetForgetsAHalfSequence) {
  TelnetDecoder decoder;
  std::string out;
  decoder.Decode("\xff\xfa\x18"s, out);  // a subnegotiation cut short by a flush
  // Without this, the next bytes would still belong to the subnegotiation and out would stay
  // empty.
  decoder.Reset();
  decoder.Decode("ok", out);
  EXPECT_EQ(out, "ok");
}

TEST(TelnetFilter, EncodeDoublesOnly255) {
  EXPECT_EQ(TelnetEncode("a\xff"
                         "b\xff\xff"s),
            "a\xff\xff"
            "b\xff\xff\xff\xff"s);
  EXPECT_EQ(TelnetEncode("\r\n\0\xfe"s), "\r\n\0\xfe"s);
}

}  // namespace
}  // namespace echoreq
