// Key input from both sides, the sysop's hot keys and the input flush.
#include <gtest/gtest.h>

#include <vector>

#include "session/session_fixture.h"

namespace echoreq {
namespace {

class KeysTest : public SessionFixture {
 protected:
  // A fatal failure in SetUp makes the framework skip the test body, so no test runs on a call
  // that did not open.
  void SetUp() override { ASSERT_TRUE(Open()); }
};

TEST_F(KeysTest, LocalKeyComesFirstAndLineByteStaysForTheNextRead) {
  // Both sides have a key ready at once. ReadKey takes one per call, the local one first, and
  // gives an empty string when neither side has any left.
  machine.keyboard().Type("k");
  line().Script("L");
  EXPECT_TRUE(session.KeyWaiting());
  EXPECT_EQ(session.ReadKey(), "k");
  EXPECT_EQ(session.ReadKey(), "L");
  EXPECT_EQ(session.ReadKey(), "");
  EXPECT_FALSE(session.KeyWaiting());

  // An extended local key is NUL + scan code; the same key from an ANSI
  // terminal is three plain bytes.
  machine.keyboard().Press(BiosKey{0, scan::kUp, false});
  line().Script("\x1b[A");
  // The local key comes back whole from one GetKey. The line's three bytes need three calls, since
  // they are not joined into an arrow key.
  EXPECT_EQ(session.GetKey(), key::kUp);
  EXPECT_EQ(session.GetKey(), "\x1b");
  EXPECT_EQ(session.GetKey(), "[");
  EXPECT_EQ(session.GetKey(), "A");
}

TEST_F(KeysTest, AltSequencesFromTheLineAreOrdinaryKeys) {
  const std::string bytes = "\x1bh\x1bx\x1b-\x1bj\x1b=";
  line().Script(bytes);
  std::string got;
  // A hang-up or exit set off by these bytes would throw DoorExit, which this catches as a
  // failure.
  ASSERT_FALSE(EndsCall([&] {
    for (std::size_t i = 0; i < bytes.size(); ++i) got += session.GetKey();
  }));
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(line().DtrLog(), "");
  EXPECT_EQ(machine.shell().runs, 0);
  // Whole minutes are compared, so anything from 3540 to 3599 seconds left passes and the time the
  // reads take does not matter.
  EXPECT_EQ(session.TimeLeft() / 60, 59);
}

// One ALT key with the exit-key setting it is tried under. An empty dtr means that the DTR line
// must not be touched, and an empty pauses that the door must not wait.
struct HotKeyCase {
  const char* name;
  char letter;
  std::int16_t sysop_exit_key;
  bool ends;
  const char* dtr;
  std::vector<int> pauses;  // ticks of every pause before the exit
};

TEST(HotKeys, HangUpExitAndDroppedKeys) {
  const HotKeyCase cases[] = {
      {"ALT-H hangs up first", 'h', 1, true, "01", {55}},
      {"ALT-H even without exit keys", 'h', 0, true, "01", {55}},
      {"ALT-X leaves DTR alone", 'x', 1, true, "", {}},
      {"ALT-R is ALT-X", 'r', 1, true, "", {}},
      {"ALT-X off", 'x', 0, false, "", {}},
      {"ALT-C does nothing", 'c', 1, false, "", {}},
      {"other ALT keys are dropped", 'q', 1, false, "", {}},
  };
  for (const HotKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own machine and session, because a case that ends the call leaves its
    // line closed.
    SimMachine sim;
    Session call(sim);
    CallerRecord who = StandardCaller();
    DoorSettings settings = StandardSettings();
    settings[setting::kSysopExitKey] = c.sysop_exit_key;
    call.OpenCommunications(StandardMessages(who, true), settings, LineSettingsOf(who));
    std::vector<int> pauses;
    std::vector<std::string> notices;
    // The status row is copied at the moment of each pause, while the hang-up notice is still on
    // it; after the call has ended it could not be relied on.
    sim.clock().on_delay = [&](int ticks) {
      pauses.push_back(ticks);
      notices.push_back(sim.video().RowText(25));
    };
    sim.keyboard().PressAlt(c.letter);
    // A dropped ALT key gives no result of its own, so GetKey goes on waiting. The "z" behind it
    // lets the call return and proves that nothing was returned for the ALT key.
    sim.keyboard().Type("z");
    std::string key;
    EXPECT_EQ(EndsCall([&] { key = call.GetKey(); }), c.ends);
    EXPECT_EQ(sim.sim_line().DtrLog(), c.dtr);
    EXPECT_EQ(pauses, c.pauses);
    if (!c.pauses.empty()) {
      // The notice is 14 characters long and starts at offset 32, which is column 33 of the row.
      EXPECT_EQ(notices[0].substr(32, 14), " Hanging Up...");
    }
    if (!c.ends) EXPECT_EQ(key, "z");
    EXPECT_EQ(sim.sim_line().Closed(), c.ends);
  }
}

TEST_F(KeysTest, AltHInLocalModeDropsNoDtr) {
  SimMachine sim;
  Session call(sim);
  CallerRecord who = StandardCaller();
  who.Port = 0;
  who.Kind = DropFileKind::kLocalDefault;  // the sysop's own call
  call.OpenCommunications(StandardMessages(who, true), StandardSettings(), LineSettingsOf(who));
  // The absence of a pause stands for the absence of a hang-up on the line: ALT-H with a caller
  // waits 55 ticks, and here the call must end at once.
  int pauses = 0;
  sim.clock().on_delay = [&](int) { ++pauses; };
  sim.keyboard().PressAlt('h');
  EXPECT_TRUE(EndsCall([&] { call.GetKey(); }));
  EXPECT_EQ(pauses, 0);
}

TEST_F(KeysTest, AltMinusThreeTimesTakesThreeMinutesAtTheNextUpdate) {
  EXPECT_EQ(Row(25).substr(71, 8), " 60 min.");
  // A tick apart, as a sysop presses them: each poll takes one hot key.
  for (int i = 0; i < 3; ++i) machine.keyboard().PressAlt('-', "", 1);
  machine.keyboard().Type("z", "", 1);
  EXPECT_EQ(session.GetKey(), "z");
  // Three presses take a minute each, 60 to 57, and the row already shows it when GetKey returns.
  // The '=' key below gives one back, 57 to 58.
  EXPECT_EQ(Row(25).substr(71, 8), " 57 min.");

  machine.keyboard().PressAlt('=');
  machine.keyboard().Type("z");
  EXPECT_EQ(session.GetKey(), "z");
  EXPECT_EQ(Row(25).substr(71, 8), " 58 min.");
}

TEST(TimeKeys, WorkOnlyWithClockShownAndTimeKeysOn) {
  struct Case {
    std::int16_t clock_shown, time_keys;
    bool changes;
  };
  for (const Case c : {Case{1, 1, true}, Case{0, 1, false}, Case{1, 0, false}}) {
    // Puts both settings into one number for the trace: 11, 1 and 10 for the three cases.
    SCOPED_TRACE(c.clock_shown * 10 + c.time_keys);
    SimMachine sim;
    Session call(sim);
    CallerRecord who = StandardCaller();
    DoorSettings settings = StandardSettings();
    settings[setting::kClockShown] = c.clock_shown;
    settings[setting::kTimeKeys] = c.time_keys;
    call.OpenCommunications(StandardMessages(who, true), settings, LineSettingsOf(who));
    const std::int32_t before = call.TimeLeft();
    sim.keyboard().PressAlt('-');
    sim.keyboard().Type("z");
    call.GetKey();
    // A press that counts takes 60 seconds plus whatever passed meanwhile. One that is ignored
    // leaves only the passed time, which must stay under a minute.
    EXPECT_EQ(before - call.TimeLeft() >= 60, c.changes);
  }
}

TEST(TimeKeys, AltPlusJustBeforeMidnightGivesTimeInsteadOfEndingTheCall) {
  // Twenty seconds before midnight, an hour's call ends on the next day. Arithmetic that mixed up
  // the two days would make the time look used up, so the call must go on and return "z".
  SimMachine sim({2026, 12, 23, 23, 59, 40});
  Session call(sim);
  CallerRecord who = StandardCaller();
  call.OpenCommunications(StandardMessages(who, true), StandardSettings(), LineSettingsOf(who));
  sim.keyboard().PressAlt('=');
  sim.keyboard().Type("z");
  ASSERT_FALSE(EndsCall([&] { EXPECT_EQ(call.GetKey(), "z"); }));
  // The bounds are 3658 and 3659 seconds: 3599 at the start plus the added minute, with one second
  // allowed to pass.
  EXPECT_GE(call.TimeLeft(), 3599 + 60 - 1);
  EXPECT_LE(call.TimeLeft(), 3599 + 60);
}

TEST(FlushInput, EachLineModeThrowsAwayBothSides) {
  struct Case {
    int port;
    std::int16_t comms_mode;
    int line_flushes;
    int purges;
  };
  // Flushing input reaches the line in both modes with a port, but purging output does so only in
  // mode 0. With port 0 neither call touches the line.
  for (const Case c : {Case{2, 0, 1, 1}, Case{2, 1, 1, 0}, Case{0, 0, 0, 0}}) {
    SCOPED_TRACE(c.comms_mode * 10 + c.port);
    SimMachine sim;
    Session call(sim);
    CallerRecord who = StandardCaller();
    who.Port = c.port;
    who.CommsMode = c.comms_mode;
    if (c.port == 0) who.Kind = DropFileKind::kLocalDefault;  // the sysop's own call
    call.OpenCommunications(StandardMessages(who, true), StandardSettings(), LineSettingsOf(who));
    sim.keyboard().Type("abc");
    sim.sim_line().Script("xyz");
    call.FlushInput();
    call.PurgeOutput();
    EXPECT_EQ(sim.sim_line().Flushes(), c.line_flushes);
    EXPECT_EQ(sim.sim_line().Purges(), c.purges);
    EXPECT_FALSE(sim.keyboard().BiosKeyWaiting());
    // With port 0 the scripted "xyz" was never flushed, yet nothing is read: the local call does
    // not take input from the line.
    EXPECT_EQ(call.ReadKey(), "");
  }
}

}  // namespace
}  // namespace echoreq
