// The machine's clock: the BIOS tick count since midnight, pauses, local time.
//
// A day has 1573040 ticks (about 18.2 a second); the door counts seconds of
// 18 ticks, so its day has 87391 of them.
#pragma once

#include <cstdint>

namespace echoreq {

inline constexpr std::uint32_t kTicksPerDay = 1573040;
inline constexpr std::int32_t kDoorSecondsPerDay = 87391;  // kTicksPerDay / 18

struct LocalDateTime {
  int year = 1980;  // four digits
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Ticks since local midnight, 0 .. kTicksPerDay - 1.
  virtual std::uint32_t TickCount() = 0;
  // Waits until the tick count has moved on |n| times (0 returns at once).
  // The real clock sleeps; it never spins, and a caller's hang-up or the
  // host's signal during the pause ends it early.
  virtual void DelayTicks(int n) = 0;
  // The local date and time.
  virtual LocalDateTime Now() = 0;
};

// The door's "now": seconds of 18 ticks since midnight.
inline std::int32_t DoorSeconds(Clock& clock) {
  return static_cast<std::int32_t>(clock.TickCount() / 18);
}

}  // namespace echoreq
