/*
 * Checks the conversion between FtnAddress values and their text in both directions. Parse must
 * accept a complete zone:net/node with an optional point and return an empty optional for the
 * malformed texts tried here. The two writing methods differ in whether they give the point, and
 * the text with the point must parse back to an equal address. That round trip relies on the
 * equality operator, which has its own test at the end.
 */
#include "config/ftn_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace echoreq {
namespace {

TEST(FtnAddressText, NodesAndPointsAreRead) {
  // A point left out reads as 0, the same as ".0". Parts go up to 32767, and leading zeros do not
  // change the base: "010" is ten, not octal eight.
  const struct {
    const char* text;
    FtnAddress address;
  } cases[] = {
      {"2:250/10", {2, 250, 10, 0}},
      {"2:250/10.5", {2, 250, 10, 5}},
      {"2:250/10.0", {2, 250, 10, 0}},
      {"0:0/0", {0, 0, 0, 0}},
      {"1:234/5", {1, 234, 5, 0}},
      {"21:3/150.2", {21, 3, 150, 2}},
      {"32767:32767/32767.32767", {32767, 32767, 32767, 32767}},
      {"02:0250/010", {2, 250, 10, 0}},
  };
  for (const auto& c : cases) {
    const std::optional<FtnAddress> read = FtnAddress::Parse(c.text);
    // Has to stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(read.has_value()) << c.text;
    EXPECT_TRUE(*read == c.address) << c.text << " read as " << read->ZoneNetNodePoint();
  }
}

// Bad text is refused whole: nothing that merely starts like an address, no
// part missing or out of range, no sign, no blank, no domain.
TEST(FtnAddressText, AnythingElseIsRefused) {
  // 32768 is one past the limit. 65536 would wrap to 0 in 16 bits, and 99999999999 does not fit in
  // 32, so the range must be checked before any narrowing.
  for (const char* text : {"",
                           "2",
                           "2:",
                           "2:250",
                           "2:250/",
                           "2:250/10.",
                           "2:250/10.5.1",
                           "2:250/10x",
                           "2:250/10 ",
                           " 2:250/10",
                           "2 :250/10",
                           "2:250/ 10",
                           "-2:250/10",
                           "+2:250/10",
                           "2:-250/10",
                           "2:250/10.-1",
                           ":250/10",
                           "2:/10",
                           "2/250:10",
                           "2:250.10",
                           "2:250/10@fidonet",
                           "2:32768/1",
                           "65536:1/1",
                           "99999999999:1/1",
                           "1:1/1.32768",
                           "a:b/c"}) {
    EXPECT_FALSE(FtnAddress::Parse(text).has_value()) << '"' << text << '"';
  }
  // The length is given explicitly: the address has 8 characters and the NUL is the ninth. Without
  // it the text would end at the NUL and look valid.
  EXPECT_FALSE(FtnAddress::Parse(std::string_view("2:250/10\0", 9)).has_value())
      << "a NUL after it";
}

TEST(FtnAddressText, WrittenWithAndWithoutThePoint) {
  const struct {
    FtnAddress address;
    const char* node;
    const char* with_point;
  } cases[] = {
      {{2, 250, 10, 0}, "2:250/10", "2:250/10.0"},
      {{2, 250, 10, 5}, "2:250/10", "2:250/10.5"},
      {{1, 234, 5, 0}, "1:234/5", "1:234/5.0"},
      {{0, 0, 0, 0}, "0:0/0", "0:0/0.0"},
      {{32767, 1, 32000, 7}, "32767:1/32000", "32767:1/32000.7"},
  };
  // ZoneNetNode drops the point even when it is 5, so only the longer form can be read back. A
  // failed Parse fails the last check too, as an empty optional equals no address.
  for (const auto& c : cases) {
    EXPECT_EQ(c.address.ZoneNetNode(), c.node);
    EXPECT_EQ(c.address.ZoneNetNodePoint(), c.with_point);
    // What is written reads back as the same address.
    EXPECT_TRUE(FtnAddress::Parse(c.address.ZoneNetNodePoint()) == c.address) << c.with_point;
  }
}

TEST(FtnAddressText, EqualOnlyWhenEveryPartIs) {
  const FtnAddress a{2, 250, 10, 5};
  EXPECT_TRUE(a == (FtnAddress{2, 250, 10, 5}));
  // Each of these differs from the first address in exactly one part, so a comparison that skipped
  // a part would be caught.
  for (const FtnAddress& other : {FtnAddress{3, 250, 10, 5}, FtnAddress{2, 251, 10, 5},
                                  FtnAddress{2, 250, 11, 5}, FtnAddress{2, 250, 10, 0}})
    EXPECT_FALSE(a == other) << other.ZoneNetNodePoint();
  EXPECT_TRUE(FtnAddress{} == (FtnAddress{0, 0, 0, 0}));
}

}  // namespace
}  // namespace echoreq
