#include "protocol/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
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
// ProperCase as the rule reads: everything lower case, the first character
// made a capital, then each character after an apostrophe, blank, hyphen or
// full stop.
std::string ProperCaseByTheRule(std::string text) {
  if (text.empty()) return text;
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto upper = [](char& c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  };
  upper(text[0]);
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '\'' || text[i] == ' ' || text[i] == '-' || text[i] == '.') upper(text[i + 1]);
  return text;
}

TEST(Text, ProperCaseFollowsTheRuleForEveryByte) {
  // Texts of every length up to a few words, of letters around the edges
  // of A-Z and a-z, the word-starting marks, and bytes with the top bit
  // set (their low bits look like letters and marks).
  const std::string alphabet = "@AZ[`az{ '-.,_aMq\x80\xc1\xda\xe1\xfa\xa0\xa7\xad\xae\x27";
  std::mt19937 random(22);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string reused;
  for (int round = 0; round < 4000; ++round) {
    std::string text(static_cast<std::size_t>(round % 41), ' ');
    for (char& c : text) c = alphabet[pick(random)];
    const std::string want = ProperCaseByTheRule(text);
    ASSERT_EQ(ProperCase(text), want) << text;
    ProperCaseInto(text, reused);  // whatever it held before is replaced
    ASSERT_EQ(reused, want) << text;
  }
}

TEST(Text, FindCaseBlindFindsTheFirstPlaceFromWhereItLooks) {
  EXPECT_EQ(FindCaseBlind("The ZYMURGY echo", "zymurgy"), 4u);
  EXPECT_EQ(FindCaseBlind("The ZYMURGY echo", "Zymurgy", 5), std::string_view::npos);
  EXPECT_EQ(FindCaseBlind("a@b", "`"), std::string_view::npos);  // only letters fold
  EXPECT_EQ(FindCaseBlind("\x8e\xae", "\xae"), 1u);
  EXPECT_EQ(FindCaseBlind("\x8e", "\xae"), std::string_view::npos);
  EXPECT_EQ(FindCaseBlind("abc", ""), 0u);
  EXPECT_EQ(FindCaseBlind("abc", "", 3), 3u);
  EXPECT_EQ(FindCaseBlind("abc", "c", 4), std::string_view::npos);

  // Against a plain comparison at every place: texts long enough for the
  // finder's sixteen-byte steps, needles taken from them with their case
  // changed, or made up, of bytes that differ only in bit 5 as letters do.
  const std::string alphabet = "zZyYmM@`[{ '\x07\x27\xda\xfa";
  std::mt19937 random(22);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (int round = 0; round < 3000; ++round) {
    std::string text(static_cast<std::size_t>(round % 70), ' ');
    for (char& c : text) c = alphabet[pick(random)];
    std::string needle(1 + round % 5, ' ');
    for (char& c : needle) c = alphabet[pick(random)];
    if (round % 2 && needle.size() <= text.size()) {
      needle = text.substr(pick(random) % (text.size() - needle.size() + 1), needle.size());
      for (char& c : needle)
        if (random() % 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    const std::size_t from = text.empty() ? 0 : pick(random) % text.size();
    std::size_t want = std::string_view::npos;
    for (std::size_t at = from; want == std::string_view::npos && at + needle.size() <= text.size();
         ++at) {
      bool same = true;
      for (std::size_t i = 0; i < needle.size(); ++i) same &= fold(text[at + i]) == fold(needle[i]);
      if (same) want = at;
    }
    ASSERT_EQ(FindCaseBlind(text, needle, from), want) << text << " / " << needle << " / " << from;
  }
}

TEST(Text, ShownSafelyWritesControlBytesAsHex) {
  const std::string esc_red = std::string(1, '\x1b') + "[31m";
  EXPECT_EQ(ShownSafely(esc_red + "x"), std::string("\\") + "x1B[31mx");
  EXPECT_EQ(ShownSafely(std::string("a\r\n\x7f", 4)), std::string("a\\x0D\\x0A\\x7F"));
  EXPECT_EQ(ShownSafely(std::string("\0", 1)), std::string("\\x00"));
  EXPECT_EQ(ShownSafely("utf-8 \xc3\xa9 and \\ stay"), "utf-8 \xc3\xa9 and \\ stay");
}

}  // namespace
}  // namespace echoreq
