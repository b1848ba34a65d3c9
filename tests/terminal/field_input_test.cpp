#include <gtest/gtest.h>

#include <string>

#include "terminal/scripted_keys.h"
#include "terminal/widgets.h"

namespace echoreq {
namespace {

struct FieldCase {
  const char* name;
  int length;
  bool masked;
  std::string typed;   // the caller's bytes
  std::string answer;  // what FieldInput returns
  std::string echoed;  // what the line carries after the bar
  friend void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }
};

class FieldInputTable : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldInputTable, ReturnsTheAnswerAndEchoesWhatWasKept) {
  const FieldCase& c = GetParam();
  WidgetBench bench(kAscii);
  bench.line().Script(c.typed);
  const std::string answer = FieldInput(bench.out, bench.keys, "Name: ", 11, 1, c.length, c.masked);
  EXPECT_EQ(answer, c.answer);
  const int n = c.length < 0 ? -c.length : c.length;
  const std::string bar =
      std::string(static_cast<std::size_t>(n), ' ') + "\x1b[" + std::to_string(n) + "D";
  // Plain ASCII: no colour bytes, but the bar and the cursor return are sent.
  EXPECT_EQ(bench.Sent(), "Name: " + bar + c.echoed + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FieldInputTable,
    ::testing::Values(FieldCase{"EnterAlone", 5, false, "\r", "", ""},
                      FieldCase{"SixthKeyOfFiveIsDropped", 5, false, "abcdef\r", "abcde", "abcde"},
                      FieldCase{"EscapeErasesAllTypingStartsAgain", 20, false, "abc\x1bxy\r", "xy",
                                "abc\b \b\b \b\b \bxy"},
                      FieldCase{"CallerArrowEmptiesFieldThenStoresItsBytes", 20, false,
                                "ab\x1b[A\r", "[A", "ab\b \b\b \b[A"},
                      FieldCase{"NegativeLengthUpperCases", -20, false, "abc\r", "ABC", "ABC"},
                      FieldCase{"NegativeLengthStillLimits", -3, false, "abcd\r", "ABC", "ABC"},
                      FieldCase{"BackspaceOnEmptyDoesNothing", 5, false, "\bab\b\r", "a",
                                "ab\b \b"},
                      FieldCase{"DeleteIsBackspace", 5, false,
                                "ab\x7f\x7f\x7f"
                                "c\r",
                                "c", "ab\b \b\b \bc"},
                      FieldCase{"MaskedEchoesAsterisks", 35, true, "pw1\r", "pw1", "***"},
                      FieldCase{"ControlCharactersAreKept", 5, false, "a\x01\r", "a\x01", "a\x01"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldInput, ExtendedLocalKeysAreIgnored) {
  WidgetBench bench(kAscii);
  bench.machine.keyboard().Type("a");
  bench.machine.keyboard().Press(BiosKey{0, scan::kUp, false});
  bench.machine.keyboard().Type("b\r");
  EXPECT_EQ(FieldInput(bench.out, bench.keys, "", 7, 0, 5), "ab");
}

TEST(FieldInput, ColoursTheBarAndRestoresTheColourInAnsi) {
  WidgetBench bench(kAnsi);
  bench.line().Script("x\r");
  const std::uint8_t before = bench.interpreter.TextAttribute();
  EXPECT_EQ(FieldInput(bench.out, bench.keys, "> ", 11, 1, 3), "x");
  EXPECT_EQ(bench.interpreter.TextAttribute(), before);
  const std::string& sent = bench.Sent();
  // Light cyan on blue before the bar, back to white on black before the CR LF.
  const auto bar = sent.find("   \x1b[3D");
  ASSERT_NE(bar, std::string::npos);
  EXPECT_NE(sent.substr(0, bar).find("\x1b[1m\x1b[36m\x1b[44m"), std::string::npos);
  EXPECT_NE(sent.substr(bar).find("\x1b[0m"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - 2), "\r\n");
}

}  // namespace
}  // namespace echoreq
