// The session watchdog: the time limit, the low-time warning, the
// inactivity limit, carrier loss, midnight, and the status rows.
#include <gtest/gtest.h>

#include <vector>

#include "session/session_fixture.h"

namespace echoreq {
namespace {

// Counts overlapping matches too, as the search resumes one character after the last hit: "aa" is
// found twice in "aaa". The needle must not be empty, since that matches at every position.
int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

class WatchdogTest : public SessionFixture {};

// The limit is already reached while the call is being opened, so Open() itself reports the end
// and no key wait is needed.
TEST_F(WatchdogTest, ZeroMinutesEndsTheCallAtTheFirstCheck) {
  caller.MinutesLeft = 0;
  EXPECT_FALSE(Open());
  // RowText counts from 0 and the screen from 1: offset 69 is column 70, the cell whose attribute
  // is checked next.
  EXPECT_EQ(Row(24).substr(69, 10), "Exceeded  ");
  EXPECT_EQ(machine.video().At(24, 70).attribute, 27);
  EXPECT_NE(line().Sent().find("\a"), std::string::npos);
  EXPECT_NE(line().Sent().find("**** Time Limit Exceeded. Call Back Tomorrow ****"),
            std::string::npos);
  // The log holds each change of DTR in order: dropped, then raised again.
  EXPECT_EQ(line().DtrLog(), "01");
  EXPECT_TRUE(line().Closed());
}

// Three minutes are 180 seconds. The keys arrive with about 125, 115 and 55 seconds left, so only
// the second wait crosses the two minute mark. The status row rounds up, which is why 115 seconds
// show as 2 minutes and 55 as 1.
TEST_F(WatchdogTest, ThreeMinutesWarnsOnceWhenLessThanTwoRemain) {
  caller.MinutesLeft = 3;
  ASSERT_TRUE(Open());
  EXPECT_EQ(Row(25).substr(71, 7), " 3 min.");
  const std::string warning = "Less than 2 minutes remaining this call.";

  machine.keyboard().Type("a", "", 55 * kSecond);
  session.GetKey();
  EXPECT_EQ(Count(line().Sent(), warning), 0);

  machine.keyboard().Type("b", "", 10 * kSecond);
  session.GetKey();
  EXPECT_EQ(Count(line().Sent(), warning), 1);
  EXPECT_EQ(Row(25).substr(71, 7), " 2 min.");

  // Still below two minutes, yet the count stays at 1: the warning is given on crossing the mark
  // and not at each check.
  machine.keyboard().Type("c", "", 60 * kSecond);
  session.GetKey();
  EXPECT_EQ(Count(line().Sent(), warning), 1);
  EXPECT_EQ(Row(25).substr(71, 7), " 1 min.");
}

// Follows the same course as the test above up to the first warning. There a further 60 seconds
// bring no second one; here they do, because the key pressed in between made the warning due
// again.
TEST_F(WatchdogTest, AltPlusReArmsTheLowTimeWarning) {
  caller.MinutesLeft = 3;
  ASSERT_TRUE(Open());
  const std::string warning = "Less than 2 minutes remaining this call.";
  machine.keyboard().Type("a", "", 65 * kSecond);
  session.GetKey();
  ASSERT_EQ(Count(line().Sent(), warning), 1);
  machine.keyboard().PressAlt('=');
  machine.keyboard().Type("b", "", 60 * kSecond);
  session.GetKey();
  EXPECT_EQ(Count(line().Sent(), warning), 2);
}

// A key on either side of the 90 second mark, then no key at all. Each case needs a machine and a
// session of its own, since the last one ends its call.
TEST(Inactivity, WarningAfterNinetySecondsHangUpAfterOneHundredTwenty) {
  const std::string warning = "**** Warning - User inactivity timeout in 30 seconds.";
  const std::string hangup = "**** User inactivity timeout, Hanging Up...";
  struct Case {
    int key_after_seconds;  // 0: no key at all
    bool warned;
    bool ends;
  };
  for (const Case c : {Case{89, false, false}, Case{92, true, false}, Case{0, true, true}}) {
    SCOPED_TRACE(c.key_after_seconds);
    SimMachine sim;
    Session call(sim);
    CallerRecord who = StandardCaller();
    call.OpenCommunications(StandardMessages(who, true), StandardSettings(), LineSettingsOf(who));
    std::vector<std::uint64_t> pauses_at;
    // The hook notes the time at which each pause starts, so the difference between two entries is
    // the length of the first pause.
    sim.clock().on_delay = [&](int) { pauses_at.push_back(sim.clock().Elapsed()); };
    // 18 ticks are slightly less than a second. 89 becomes 1602 ticks, about 88 seconds, and 92
    // becomes 1656, about 91 seconds; with 91 the key would come at 1638 ticks, just short of 90
    // seconds.
    if (c.key_after_seconds > 0) sim.keyboard().Type("k", "", c.key_after_seconds * 18);
    const std::uint64_t wait_start = sim.clock().Elapsed();
    EXPECT_EQ(EndsCall([&] { call.GetKey(); }), c.ends);
    EXPECT_EQ(Count(sim.sim_line().Sent(), warning), c.warned ? 1 : 0);
    EXPECT_EQ(Count(sim.sim_line().Sent(), hangup), c.ends ? 1 : 0);
    if (c.ends) {
      // The 3-second pause after the notice, then the hang-up's DTR drop.
      ASSERT_EQ(pauses_at.size(), 2u);
      // 120 real seconds are about 2185 ticks, which lies between the bounds of 2160 and 2196.
      EXPECT_GE(pauses_at[0] - wait_start, 120u * 18);
      EXPECT_LE(pauses_at[0] - wait_start, 122u * 18);
      EXPECT_EQ(pauses_at[1] - pauses_at[0], 54u);
      EXPECT_EQ(sim.sim_line().DtrLog(), "01");
    }
  }
}

// The time of day falls back to zero during the call, which must not add to or use up the caller's
// minutes. Ten minutes less about four leave some 359 seconds, shown rounded up as 6.
TEST(Midnight, CallAcrossMidnightKeepsItsTimeLeft) {
  SimMachine sim({2026, 12, 23, 23, 58, 0});
  Session call(sim);
  CallerRecord who = StandardCaller();
  who.MinutesLeft = 10;
  call.OpenCommunications(StandardMessages(who, true), StandardSettings(), LineSettingsOf(who));
  for (int minute = 0; minute < 4; ++minute) {
    // One key a minute keeps each wait below the 90 seconds at which the inactivity warning would
    // come.
    sim.keyboard().Type("k", "", 60 * 18);
    ASSERT_FALSE(EndsCall([&] { call.GetKey(); })) << minute;
  }
  EXPECT_EQ(sim.clock().Now().hour, 0);
  EXPECT_NEAR(call.TimeLeft(), 599 - 240, 2);
  EXPECT_EQ(sim.video().RowText(25).substr(71, 7), " 6 min.");
}

TEST_F(WatchdogTest, CarrierLossInAKeyWaitShowsTheNoticeAndSendsNothing) {
  ASSERT_TRUE(Open());
  ASSERT_TRUE(line().CarrierWatch());
  std::vector<std::pair<int, std::string>> pauses;
  // Row 25 is copied while the pause runs, because the notice has to be seen at that moment and
  // not after the call has ended.
  machine.clock().on_delay = [&](int ticks) { pauses.emplace_back(ticks, Row(25)); };
  // Empties the record of what opening the call sent, so that the check for no output covers only
  // what follows the loss.
  line().ClearSent();
  line().DropCarrier("", 10 * kSecond);
  EXPECT_TRUE(EndsCall([&] { session.GetKey(); }));
  ASSERT_EQ(pauses.size(), 1u);
  EXPECT_EQ(pauses[0].first, 18);
  EXPECT_EQ(pauses[0].second,
            std::string(23, ' ') + "No Carrier, Communication Lost." + std::string(26, ' '));
  EXPECT_EQ(line().Sent(), "");
  // Unlike the time limit, a lost carrier ends the call without touching DTR.
  EXPECT_EQ(line().DtrLog(), "");
  EXPECT_TRUE(line().Closed());
}

// The carrier is gone before the wait begins, yet the key a second later is still returned.
TEST_F(WatchdogTest, CarrierIsNotWatchedWhenTheSettingIsOff) {
  settings[setting::kCarrierWatch] = 0;
  ASSERT_TRUE(Open());
  line().DropCarrier();
  machine.keyboard().Type("k", "", kSecond);
  ASSERT_FALSE(EndsCall([&] { EXPECT_EQ(session.GetKey(), "k"); }));
}

// Three digits need the whole field: nine characters, columns 72 to 80.
TEST_F(WatchdogTest, MinutesFieldAtOneHundredEightyMinutes) {
  caller.MinutesLeft = 180;
  ASSERT_TRUE(Open());
  EXPECT_EQ(Row(25).substr(71), " 180 min.");
}

TEST_F(WatchdogTest, MinutesFieldIsWrittenAgainWhateverChangedItsCells) {
  // The field is left alone while its row is untouched; anything that
  // changes the row's cells, or brings other cells into its place, has it
  // written again at the next check.
  const struct {
    const char* what;
    void (*act)(VideoCells&);
  } cases[] = {
      {"a cell of the field overwritten", [](VideoCells& v) { v.Put(25, 75, 'x', 7); }},
      {"the row blanked", [](VideoCells& v) { v.ScrollUp(0, 7, 25, 1, 25, 80); }},
      {"the whole screen scrolled up", [](VideoCells& v) { v.ScrollUp(1, 7, 1, 1, 25, 80); }},
      {"scrolled up and back down",
       [](VideoCells& v) {
         v.ScrollUp(1, 7, 24, 1, 25, 80);
         // Row 25 now lies in row 24. Changing it there and scrolling back brings altered cells
         // into row 25 without a direct write to that row.
         v.Put(24, 75, 'x', 7);
         v.ScrollDown(1, 7, 24, 1, 25, 80);
       }},
      {"the screen cleared", [](VideoCells& v) { v.Clear(); }},
  };
  for (const auto& c : cases) {
    SimMachine sim;
    Session call(sim);
    call.OpenCommunications(StandardMessages(caller, true), settings, LineSettingsOf(caller));
    VideoCells& video = sim.video();
    const std::string field = video.RowText(25).substr(71);
    const std::uint8_t attribute = video.At(25, 72).attribute;
    // This check runs with the field intact, so that the next one has to notice the change by
    // itself.
    call.WatchdogCheck(WatchdogMode::kCheck);
    c.act(video);
    call.WatchdogCheck(WatchdogMode::kCheck);
    EXPECT_EQ(video.RowText(25).substr(71), field) << c.what;
    for (int column = 72; column <= 80; ++column)
      EXPECT_EQ(video.At(25, column).attribute, attribute) << c.what << " at " << column;
  }
}

// A stopped clock replaces the minutes by a tag, while status rows switched off leave both rows
// blank in the plain attribute 7.
TEST_F(WatchdogTest, PausedTagAndStatusRowsOff) {
  settings[setting::kClockShown] = 0;
  ASSERT_TRUE(Open());
  EXPECT_EQ(Row(25).substr(71), " Paused  ");

  SimMachine sim;
  Session call(sim);
  DoorSettings off = StandardSettings();
  off[setting::kStatusLine] = 0;
  call.OpenCommunications(StandardMessages(caller, true), off, LineSettingsOf(caller));
  EXPECT_EQ(sim.video().RowText(24), std::string(80, ' '));
  EXPECT_EQ(sim.video().RowText(25), std::string(80, ' '));
  EXPECT_EQ(sim.video().At(25, 1).attribute, 7);
}

TEST_F(WatchdogTest, StatusNoticeIsCentredAndClearStatusRowsBlanksBothRows) {
  ASSERT_TRUE(Open());
  session.StatusNotice(" Hanging Up...");
  // Half of the free cells, rounded down, is the starting column: (80 - 14) / 2 = 33 puts 32
  // blanks in front.
  EXPECT_EQ(Row(25), std::string(32, ' ') + " Hanging Up..." + std::string(34, ' '));
  session.ClearStatusRows();
  for (int row : {24, 25}) {
    EXPECT_EQ(Row(row), std::string(80, ' '));
    EXPECT_EQ(machine.video().At(row, 40).attribute, 27);
  }
  EXPECT_TRUE(line().Sent().find("Hanging") == std::string::npos);
}

}  // namespace
}  // namespace echoreq
