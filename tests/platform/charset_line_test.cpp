// The line in the caller's character set: translated both ways for UTF-8,
// as it is for code page 437.
#include "platform/charset_line.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sim_machine.h"

namespace echoreq {
namespace {

TEST(CharsetLine, TranslatesBothWaysOnlyForUtf8) {
  SimMachine machine;
  CharsetLine line(machine.OpenLine(LineRequest{LineRequest::Stdio{}}));
  SimLine& sim = machine.sim_line();

  line.Send("\xc4\xb3");
  EXPECT_EQ(sim.Sent(), "\xc4\xb3");  // code page 437 passes as it is
  sim.ClearSent();
  line.SetCharset(Charset::kUtf8);
  line.Send("\xc4\r\n");
  EXPECT_EQ(sim.Sent(), "\xe2\x94\x80\r\n");  // U+2500

  // Keys read during the terminal query come first, then the new ones.
  sim.Script("\xc3\xa9z");    // U+00E9, then "z"
  line.PutBack("x\xc3\xbc");  // "x", U+00FC
  std::string keys;
  while (line.CharsWaiting()) keys.push_back(static_cast<char>(line.Read()));
  EXPECT_EQ(keys, "x\x81\x82z");
  EXPECT_EQ(line.Read(), -1);

  sim.Script("\xe2\x94");  // half a character, then a flush
  EXPECT_FALSE(line.CharsWaiting());
  line.FlushInput();
  sim.Script("\x80q");
  EXPECT_EQ(line.Read(), 'q');
}

}  // namespace
}  // namespace echoreq
