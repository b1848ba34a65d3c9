/*
 * Checks the one-line input field: which keys it keeps, what it echoes and how it treats colour. A
 * WidgetBench supplies the output and the key source; keys come either as bytes scripted on the
 * caller's line or from the local keyboard. FieldInput then runs until Enter, and the tests
 * compare its answer and, in the table and colour tests, the bytes it sent.
 */
#include <gtest/gtest.h>

#include <string>

#include "terminal/scripted_keys.h"
#include "terminal/widgets.h"

namespace echoreq {
namespace {

struct FieldCase {
  const char* name;
  FieldOptions field;
  std::string typed;   // the caller's bytes
  std::string answer;  // what FieldInput returns
  // Holds no prompt, bar or final CR LF; the test adds those. Each erased character appears as
  // backspace, blank, backspace.
  std::string echoed;  // what the line carries after the bar
  // GoogleTest finds this by its name and prints the case's name instead of a dump of the object's
  // bytes.
  friend void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }
};

class FieldInputTable : public ::testing::TestWithParam<FieldCase> {};

// For a length of 5 the bar is five blanks followed by ESC [5D, which takes the cursor back to its
// first cell. A key refused because the field is full leaves no trace in the echo, so "abcdef"
// gives "abcde" in both places.
TEST_P(FieldInputTable, ReturnsTheAnswerAndEchoesWhatWasKept) {
  const FieldCase& c = GetParam();
  WidgetBench bench(Emulation::kAscii);
  bench.line().Script(c.typed);
  const std::string answer = FieldInput(bench.out, bench.keys, "Name: ", c.field);
  EXPECT_EQ(answer, c.answer);
  const int n = c.field.length;
  const std::string bar =
      std::string(static_cast<std::size_t>(n), ' ') + "\x1b[" + std::to_string(n) + "D";
  // Plain ASCII: no colour bytes, but the bar and the cursor return are sent.
  EXPECT_EQ(bench.Sent(), "Name: " + bar + c.echoed + "\r\n");
}

// The names become part of the test names, where GoogleTest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, FieldInputTable,
    ::testing::Values(
        FieldCase{"EnterAlone", {.length = 5}, "\r", "", ""},
        FieldCase{"SixthKeyOfFiveIsDropped", {.length = 5}, "abcdef\r", "abcde", "abcde"},
        FieldCase{"EscapeErasesAllTypingStartsAgain",
                  {.length = 20},
                  "abc\x1bxy\r",
                  "xy",
                  "abc\b \b\b \b\b \bxy"},
        FieldCase{"CallerArrowEmptiesFieldThenStoresItsBytes",
                  {.length = 20},
                  "ab\x1b[A\r",
                  "[A",
                  "ab\b \b\b \b[A"},
        FieldCase{"UpperCaseField", {.length = 20, .upper_case = true}, "abc\r", "ABC", "ABC"},
        FieldCase{
            "UpperCaseFieldStillLimits", {.length = 3, .upper_case = true}, "abcd\r", "ABC", "ABC"},
        FieldCase{"BackspaceOnEmptyDoesNothing", {.length = 5}, "\bab\b\r", "a", "ab\b \b"},
        FieldCase{"DeleteIsBackspace",
                  {.length = 5},
                  "ab\x7f\x7f\x7f"
                  "c\r",
                  "c",
                  "ab\b \b\b \bc"},
        FieldCase{"MaskedEchoesAsterisks", {.length = 35, .masked = true}, "pw1\r", "pw1", "***"},
        FieldCase{"ControlCharactersAreKept", {.length = 5}, "a\x01\r", "a\x01", "a\x01"}),
    [](const auto& info) { return std::string(info.param.name); });

// An arrow pressed locally arrives as one scan code and can be dropped whole. From the caller it
// is ESC and two plain characters, so there the field is emptied and "[A" is stored, as the table
// shows.
TEST(FieldInput, ExtendedLocalKeysAreIgnored) {
  WidgetBench bench(Emulation::kAscii);
  bench.machine.keyboard().Type("a");
  bench.machine.keyboard().Press(BiosKey{0, scan::kUp, false});
  bench.machine.keyboard().Type("b\r");
  EXPECT_EQ(FieldInput(bench.out, bench.keys, "", {.length = 5, .foreground = 7, .background = 0}),
            "ab");
}

TEST(FieldInput, ColoursTheBarAndRestoresTheColourInAnsi) {
  WidgetBench bench(Emulation::kAnsi);
  bench.line().Script("x\r");
  // Read before the call, as the field changes the attribute while it is open.
  const std::uint8_t before = bench.interpreter.TextAttribute();
  EXPECT_EQ(
      FieldInput(bench.out, bench.keys, "> ", {.length = 3, .foreground = 11, .background = 1}),
      "x");
  EXPECT_EQ(bench.interpreter.TextAttribute(), before);
  const std::string& sent = bench.Sent();
  // Light cyan on blue before the bar, back to white on black before the CR LF.
  const auto bar = sent.find("   \x1b[3D");
  // ASSERT is needed here: with npos the second substr below would throw.
  ASSERT_NE(bar, std::string::npos);
  EXPECT_NE(sent.substr(0, bar).find("\x1b[1m\x1b[36m\x1b[44m"), std::string::npos);
  // Searched from the bar onwards, so a colour reset sent before it does not count.
  EXPECT_NE(sent.substr(bar).find("\x1b[0m"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - 2), "\r\n");
}

}  // namespace
}  // namespace echoreq
