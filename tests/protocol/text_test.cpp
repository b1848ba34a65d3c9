#include "protocol/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace echoreq {
namespace {

TEST(Text, TextToInteger) {
  const struct {
    std::string text;
    std::int32_t value;
  } cases[] = {
      {"", 0},
      {"  42abc", 42},
      {"-7", -7},
      {"&HFF", 255},
      {"&hff", 255},
      {"&H7fffFFFF", 2147483647},
      {"COM1", 0},
      {"-", 0},
      {"   ", 0},
      {"  -12 34", -12},
      {"+5", 0},
      {"&H", 0},
      {"&HFFFFFFFF", -1},
      {"180", 180},
      {"99999999999", 2147483647},
      {"\t5", 0},  // only blanks are skipped
  };
  for (const auto& c : cases) EXPECT_EQ(TextToInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(Text, NumericValueAndRounding) {
  const struct {
    std::string text;
    double value;
    std::int64_t rounded;
  } cases[] = {
      {"", 0, 0},      {"3599", 3599, 3599},  {"3599.5", 3599.5, 3600},
      {"2.5", 2.5, 2}, {"  -1.5x", -1.5, -2}, {"+4", 4, 4},
      {".5", 0.5, 0},  {"GR", 0, 0},          {"32768", 32768, 32768},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(NumericValue(c.text), c.value) << c.text;
    EXPECT_EQ(RoundHalfEven(NumericValue(c.text)), c.rounded) << c.text;
  }
  // Values no 64-bit number holds saturate instead of being undefined.
  EXPECT_EQ(RoundHalfEven(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(RoundHalfEven(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(RoundHalfEven(std::nan("")), 0);
  EXPECT_EQ(RoundHalfEven(NumericValue(std::string(400, '9'))),
            std::numeric_limits<std::int64_t>::max());
}

TEST(Text, CharCodeAt) {
  EXPECT_EQ(CharCodeAt("abc", 1), 'a');
  EXPECT_EQ(CharCodeAt("abc", 3), 'c');
  EXPECT_EQ(CharCodeAt("abc", 4), -1);
  EXPECT_EQ(CharCodeAt("abc", 0), -1);
  EXPECT_EQ(CharCodeAt("abc", -1), -1);
  EXPECT_EQ(CharCodeAt("", 1), -1);
  EXPECT_EQ(CharCodeAt("\xfe", 1), 254);  // bytes read unsigned
}

TEST(Text, CaseAndBlanks) {
  EXPECT_EQ(ProperCase("THE fidonet's echo-LIST v.2"), "The Fidonet'S Echo-List V.2");
  EXPECT_EQ(ProperCase(""), "");
  EXPECT_EQ(ProperCase("a b"), "A B");
  EXPECT_EQ(ProperCase("x-"), "X-");
  EXPECT_EQ(ProperCase("\x8e\x84 \xe1"), "\x8e\x84 \xe1");  // only A-Z change
  EXPECT_EQ(Upper("node1/door.sys \x84"), "NODE1/DOOR.SYS \x84");
  EXPECT_EQ(Lower("--LINE=Stdio \x8e"), "--line=stdio \x8e");
  EXPECT_EQ(TrimRight("name   "), "name");
  EXPECT_EQ(TrimRight(" a b "), " a b");
  EXPECT_EQ(TrimRight("   "), "");
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("   "), "");
}

// Control bytes as hex escapes written out character by character, so that
// the expected text cannot share an escape with the code.
TEST(Text, ShownSafelyWritesControlBytesAsHex) {
  const std::string esc_red = std::string(1, '\x1b') + "[31m";
  EXPECT_EQ(ShownSafely(esc_red + "x"), std::string("\\") + "x1B[31mx");
  EXPECT_EQ(ShownSafely(std::string("a\r\n\x7f", 4)), std::string("a\\x0D\\x0A\\x7F"));
  EXPECT_EQ(ShownSafely(std::string("\0", 1)), std::string("\\x00"));
  EXPECT_EQ(ShownSafely("utf-8 \xc3\xa9 and \\ stay"), "utf-8 \xc3\xa9 and \\ stay");
}

}  // namespace
}  // namespace echoreq
