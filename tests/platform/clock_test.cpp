/*
 * Checks the simulated clock, whose ticks, time of day and date move on only when a test advances
 * it.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/sim_machine.h"

namespace echoreq {
namespace {

TEST(SimClock, TicksSinceMidnight) {
  SimClock noon({2026, 12, 23, 12, 0, 0});
  EXPECT_EQ(noon.TickCount(), kTicksPerDay / 2);
  EXPECT_EQ(DoorSeconds(noon), static_cast<std::int32_t>(kTicksPerDay / 2 / 18));
  SimClock midnight({2026, 12, 23, 0, 0, 0});
  EXPECT_EQ(midnight.TickCount(), 0u);
  // A door second is 18 whole ticks; the division drops the remainder.
  EXPECT_EQ(kTicksPerDay / 18, static_cast<std::uint32_t>(kDoorSecondsPerDay));
}

TEST(SimClock, DelayMovesTheClockByTheAbsoluteCount) {
  const struct {
    int n;
    // Unsigned and wider than int, because the magnitude of INT_MIN, 2147483648, does not fit in
    // an int.
    std::uint64_t ticks;
  } cases[] = {{0, 0}, {18, 18}, {-18, 18}, {1, 1}, {INT_MIN, 2147483648ull}};
  for (const auto& c : cases) {
    SimClock clock;
    clock.DelayTicks(c.n);
    EXPECT_EQ(clock.Elapsed(), c.ticks) << c.n;
  }
}

TEST(SimClock, CountStartsAgainAtMidnightAndTheDateMovesOn) {
  SimClock clock({2026, 12, 31, 23, 59, 59});
  const std::uint32_t before = clock.TickCount();
  EXPECT_GT(before, kTicksPerDay - 20);
  // The start lies less than 20 ticks before midnight, so 36 ticks cross it and leave a small new
  // count.
  clock.DelayTicks(36);  // about two seconds
  EXPECT_LT(clock.TickCount(), 20u);
  const LocalDateTime now = clock.Now();
  EXPECT_EQ(now.year, 2027);
  EXPECT_EQ(now.month, 1);
  EXPECT_EQ(now.day, 1);
  EXPECT_EQ(now.hour, 0);
  EXPECT_EQ(now.minute, 0);
  EXPECT_EQ(now.second, 0);
}

TEST(SimClock, NowFollowsTheTicks) {
  SimClock clock({2026, 2, 28, 13, 5, 9});
  LocalDateTime now = clock.Now();
  EXPECT_EQ(now.hour, 13);
  EXPECT_EQ(now.minute, 5);
  EXPECT_EQ(now.second, 9);
  // 2026 is not a leap year, so 28 February is followed by 1 March.
  clock.Advance(kTicksPerDay);  // one day later
  now = clock.Now();
  EXPECT_EQ(now.month, 3);
  EXPECT_EQ(now.day, 1);
  EXPECT_EQ(now.hour, 13);
  EXPECT_EQ(now.minute, 5);
}

}  // namespace
}  // namespace echoreq
