// The caller's character set at the start of the call: who is asked, what
// the answer changes, and that keys typed meanwhile reach the dialogue.
#include <gtest/gtest.h>

#include "session/dropfile.h"
#include "session/session_fixture.h"

namespace echoreq {
namespace {

const std::string kQuestion = "\x1b[6n";

std::string Report(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "R";
}

// U+2502, the box character code page 437 holds at B3h, in UTF-8.
const std::string kBarUtf8{'\xe2', '\x94', '\x82'};

class CharsetChoice : public SessionFixture {
 protected:
  // What the door sends for a box character once the call is open.
  std::string BoxCharacterSent() {
    line().ClearSent();
    session.out().PrintText("\xb3");
    return line().Sent();
  }
  bool Asked() { return line().Sent().find(kQuestion) != std::string::npos; }
};

TEST_F(CharsetChoice, WhoIsAskedAndWhatTheyGet) {
  const struct {
    const char* what;
    const char* emulation;
    std::optional<Charset> setting;
    std::string answer;  // the terminal's, when asked
    bool asked;
    std::string box;
  } cases[] = {
      {"ANSI, a UTF-8 terminal", "1", {}, Report(3, 1) + Report(3, 2), true, kBarUtf8},
      {"ANSI, a code page 437 terminal", "1", {}, Report(3, 1) + Report(3, 4), true, "\xb3"},
      {"ANSI, no answer", "1", {}, "", true, "\xb3"},
      {"ANSI, set to code page 437", "1", Charset::kCp437, "", false, "\xb3"},
      {"ANSI, set to UTF-8", "1", Charset::kUtf8, "", false, kBarUtf8},
      {"AVATAR is never asked", "2", {}, "", false, "\xb3"},
      {"AVATAR set to UTF-8", "2", Charset::kUtf8, "", false, kBarUtf8},
      {"ASCII is never asked", "0", {}, "", false, "\xb3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimMachine sim;
    Session call(sim);
    CallerRecord who = StandardCaller();
    who.Terminal = TerminalOfCode(c.emulation);
    if (!c.answer.empty()) sim.sim_line().Script(c.answer, kQuestion);
    LineOverride override_line;
    override_line.charset = c.setting;
    ASSERT_FALSE(EndsCall([&] {
      call.OpenCommunications(StandardMessages(who, true), StandardSettings(),
                              LineSettingsOf(who, override_line));
    }));
    EXPECT_EQ(sim.sim_line().Sent().find(kQuestion) != std::string::npos, c.asked);
    sim.sim_line().ClearSent();
    call.out().PrintText("\xb3");
    EXPECT_EQ(sim.sim_line().Sent(), c.box);
  }
}

TEST_F(CharsetChoice, KeysTypedDuringTheQueryReachTheDialogueAsCodePage437) {
  // The caller types "x" and an e with acute before his terminal answers.
  line().Script("x\xc3\xa9" + Report(1, 1) + Report(1, 2), kQuestion);
  ASSERT_TRUE(Open());
  EXPECT_EQ(BoxCharacterSent(), kBarUtf8);
  EXPECT_EQ(session.ReadKey(), "x");
  EXPECT_EQ(session.ReadKey(), "\x82");
  line().Script("\xc3\xbc");  // u with diaeresis, typed later
  EXPECT_EQ(session.GetKey(), "\x81");
}

TEST_F(CharsetChoice, AnswersThatComeTooLateAreNoKeys) {
  // 0.6 s after the question (11 ticks), on a line that cannot tell its
  // round trip; the answers split across reads, a key before them and one
  // after. Read as keys, the 4 and 1 of the answers would choose menu items.
  line().Script("x", kQuestion, 2);
  line().Script("\x1b[4;1R\x1b[4", "", 9);
  line().Script(";2R", "", 1);
  line().Script("S", "", 1);
  ASSERT_TRUE(Open());
  EXPECT_EQ(BoxCharacterSent(), "\xb3");  // decided without them, as code page 437
  EXPECT_EQ(session.GetKey(), "x");
  EXPECT_EQ(session.GetKey(), "S");
  // The answers are in: what looks like one now is the caller's.
  line().Script(Report(1, 1));
  std::string keys;
  while (keys.size() < Report(1, 1).size()) keys += session.GetKey();
  EXPECT_EQ(keys, Report(1, 1));
}

TEST_F(CharsetChoice, TheLocalConsoleIsNeverAsked) {
  caller = LocalDefaultCaller();
  caller.Terminal = TerminalOfCode("1");
  ASSERT_TRUE(Open());
  EXPECT_FALSE(Asked());
}

}  // namespace
}  // namespace echoreq
