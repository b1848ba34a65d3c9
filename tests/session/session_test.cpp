// The sysop's DOS shell, opened by ALT-J during a key wait.
#include <gtest/gtest.h>

#include "session/session_fixture.h"

namespace echoreq {
namespace {

class ShellTest : public SessionFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(Open()); }
};

TEST_F(ShellTest, NoticesBannerCursorAndStatusRowsRedrawnAfter) {
  const std::string away = "The Sysop has shelled to DOS...";
  const std::string back = "The Sysop has Returned from DOS, Thanks for Waiting!";
  std::string screen_during, sent_during;
  int cursor_row = 0, cursor_column = 0;
  bool in_shell = false;
  machine.shell().duration_ticks = 10 * kSecond;
  // Runs while the shell is open and keeps what can be seen only then, since the door redraws the
  // screen and InShell turns false again afterwards.
  machine.shell().on_run = [&] {
    screen_during = machine.ScreenText();
    sent_during = line().Sent();
    cursor_row = machine.video().CursorRow();
    cursor_column = machine.video().CursorColumn();
    in_shell = session.InShell();
    // What the shell leaves on the screen, over the status rows too.
    for (int row = 1; row <= 25; ++row) machine.video().WriteAt(std::string(80, '#'), row, 1, 7);
  };
  const std::string row24 = Row(24);
  // Empties the record so that what is found in it later was sent because of this shell.
  line().ClearSent();
  machine.keyboard().PressAlt('j');
  // The bytes arrive 5 seconds into a 10-second shell. Coming back must not flush the input, so
  // the two reads return them in order.
  line().Script("ab", "", 5 * kSecond);  // typed while the sysop is away
  EXPECT_EQ(session.GetKey(), "a");
  EXPECT_EQ(session.GetKey(), "b");

  EXPECT_EQ(machine.shell().runs, 1);
  EXPECT_TRUE(in_shell);
  EXPECT_FALSE(session.InShell());
  EXPECT_NE(sent_during.find(away), std::string::npos);
  // The two texts go to different sides: the caller gets the notice but not the banner.
  EXPECT_EQ(sent_during.find("Sysop DOS Shell Function:"), std::string::npos);
  EXPECT_NE(screen_during.find("Sysop DOS Shell Function:"), std::string::npos);
  EXPECT_NE(screen_during.find("Type EXIT to return to door"), std::string::npos);
  EXPECT_EQ(screen_during.find(away), std::string::npos);  // the local screen was cleared
  EXPECT_EQ(cursor_row, 5);
  EXPECT_EQ(cursor_column, 1);

  const std::string sent = line().Sent();
  ASSERT_NE(sent.find(back), std::string::npos);
  // Both searches give the first place found, so this checks that the caller was told of the shell
  // before the return.
  EXPECT_LT(sent.find(away), sent.find(back));
  EXPECT_EQ(Row(24), row24);
  EXPECT_EQ(Row(25).substr(1, 8), "Jane Doe");
  EXPECT_EQ(Row(25).substr(41, 14), "38400 (Fossil)");
  EXPECT_EQ(Row(25).substr(71, 8), " 60 min.");
  // The door's own output went on from the top row.
  EXPECT_NE(Row(3).find("The Sysop has Returned from DOS"), std::string::npos);
}

TEST_F(ShellTest, ShellLongerThanTheIdleLimitEndsTheWaitAtItsNextRound) {
  // Time spent in the shell counts as idle time. The return notice is still sent, and only then
  // does the interrupted key wait find the limit passed and hang up.
  machine.shell().duration_ticks = 130 * kSecond;
  machine.keyboard().PressAlt('j');
  EXPECT_TRUE(EndsCall([&] { session.GetKey(); }));
  const std::string sent = line().Sent();
  const auto back = sent.find("The Sysop has Returned from DOS");
  const auto hangup = sent.find("**** User inactivity timeout, Hanging Up...");
  ASSERT_NE(back, std::string::npos);
  ASSERT_NE(hangup, std::string::npos);
  // In ticks the limit is 2340 + 54 + 55 + 18 = 2467, so a fresh idle period after the shell would
  // not fit.
  EXPECT_LT(back, hangup);
  // The shell, the notice's pause and the hang-up, and at most one round.
  EXPECT_LE(machine.clock().Elapsed(), 130u * kSecond + 54 + 55 + kSecond);
}

TEST_F(ShellTest, TimeRunOutDuringTheShellEndsTheCallAtTheRedraw) {
  SimMachine sim;
  Session call(sim);
  CallerRecord who = StandardCaller();
  // One minute against a shell of 90 seconds. The fixture's own call is already open with an hour,
  // so this test sets up a second machine.
  who.MinutesLeft = 1;
  call.OpenCommunications(StandardMessages(who, true), StandardSettings(), LineSettingsOf(who));
  sim.shell().duration_ticks = 90 * kSecond;
  sim.keyboard().PressAlt('j');
  EXPECT_TRUE(EndsCall([&] { call.GetKey(); }));
  EXPECT_EQ(sim.video().RowText(24).substr(69, 10), "Exceeded  ");
  // The redraw of the status rows comes before the return notice and ends the call there, so the
  // caller must not get that notice.
  EXPECT_EQ(sim.sim_line().Sent().find("The Sysop has Returned"), std::string::npos);
}

TEST_F(ShellTest, InterpreterThatCannotStartIsARunTimeFailure) {
  machine.shell().fail_error = error::kOutOfMemory;
  machine.keyboard().PressAlt('j');
  try {
    session.GetKey();
    FAIL() << "the failure was swallowed";
  } catch (const DoorError& failure) {
    EXPECT_EQ(failure.number(), error::kOutOfMemory);
  }
  // After a failed start there is no return to announce, so the exception must pass before that
  // notice is sent.
  EXPECT_EQ(line().Sent().find("The Sysop has Returned"), std::string::npos);
}

}  // namespace
}  // namespace echoreq
