/*
 * Runs time and input from scripts, with no real waiting. The keyboard and the line each keep a
 * queue whose front entry is armed once its trigger text has appeared and delivered when the clock
 * reaches its due tick, so a later entry never overtakes an earlier one. Reads and waiting checks
 * call Update first, and WaitForInput moves the clock one tick when nothing is ready. Both devices
 * reach the clock through the machine, and the keyboard also reaches the screen.
 */
#include "platform/sim_machine.h"

#include <chrono>

#include "platform/errors.h"

namespace echoreq {
namespace {

std::int64_t DaysFromCivil(int y, int m, int d) {
  const std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month{unsigned(m)},
                                         std::chrono::day{unsigned(d)}};
  return std::chrono::sys_days{date}.time_since_epoch().count();
}

}  // namespace

SimClock::SimClock(LocalDateTime start) : start_(start) {
  const std::uint64_t seconds =
      static_cast<std::uint64_t>(start.hour * 3600 + start.minute * 60 + start.second);
  // Rounded up, so that Now() at the start reads the start time back.
  start_ticks_ = (seconds * kTicksPerDay + 86400 - 1) / 86400;
}

std::uint32_t SimClock::TickCount() {
  // Wraps at midnight; Now() works from the unwrapped sum, which carries into the date.
  return static_cast<std::uint32_t>((start_ticks_ + elapsed_) % kTicksPerDay);
}

void SimClock::DelayTicks(int n) {
  // The hook runs before the clock moves, so it sees the tick at which the pause began. A negative
  // length counts by its size: -5 advances 5 ticks.
  if (on_delay) on_delay(n);
  const std::int64_t count = n;  // wide, so that the lowest int has an absolute value
  elapsed_ += static_cast<std::uint64_t>(count < 0 ? -count : count);
}

LocalDateTime SimClock::Now() {
  const std::uint64_t ticks = start_ticks_ + elapsed_;
  const std::uint64_t day_offset = ticks / kTicksPerDay;
  const std::uint64_t seconds = (ticks % kTicksPerDay) * 86400 / kTicksPerDay;
  // Adding whole days to a day number gets month ends and leap years right: 31 December plus one
  // day becomes 1 January of the next year.
  const std::int64_t days =
      DaysFromCivil(start_.year, start_.month, start_.day) + static_cast<std::int64_t>(day_offset);
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
  LocalDateTime now;
  now.year = static_cast<int>(date.year());
  now.month = static_cast<int>(static_cast<unsigned>(date.month()));
  now.day = static_cast<int>(static_cast<unsigned>(date.day()));
  now.hour = static_cast<int>(seconds / 3600);
  now.minute = static_cast<int>(seconds / 60 % 60);
  now.second = static_cast<int>(seconds % 60);
  return now;
}

// --- keyboard ---

void SimKeyboard::Type(std::string_view text, std::string wait_for_screen, int delay_ticks) {
  Entry entry{std::move(wait_for_screen), delay_ticks, {}, -1};
  for (char c : text) entry.keys.push_back(BiosKey{static_cast<std::uint8_t>(c), 0, false});
  script_.push_back(std::move(entry));
  Update();
}

void SimKeyboard::Press(BiosKey key, std::string wait_for_screen, int delay_ticks) {
  script_.push_back(Entry{std::move(wait_for_screen), delay_ticks, {key}, -1});
  Update();
}

void SimKeyboard::PressAlt(char letter, std::string wait_for_screen, int delay_ticks) {
  const auto scan = AltScanCode(static_cast<std::uint8_t>(letter));
  Press(BiosKey{0, scan.value_or(0), true}, std::move(wait_for_screen), delay_ticks);
}

void SimKeyboard::Update() {
  while (!script_.empty()) {
    Entry& entry = script_.front();
    const auto now = static_cast<std::int64_t>(machine_.clock().Elapsed());
    // A negative due means not yet armed. The trigger is checked only until then, so its text may
    // leave the screen during the delay.
    if (entry.due < 0) {
      if (!entry.wait_for.empty() && !machine_.ScreenContains(entry.wait_for)) return;
      entry.due = now + entry.delay;
    }
    if (entry.due > now) return;
    // Keys of an entry arrive only when the previous ones have been taken.
    if (!ready_.empty()) return;
    for (const BiosKey& key : entry.keys) ready_.push_back(key);
    script_.pop_front();
  }
}

int SimKeyboard::BiosReadKey() {
  Update();
  if (ready_.empty()) return 0;
  const BiosKey key = ready_.front();
  ready_.pop_front();
  // Taking the last key lets in an entry that was already due, and the entry behind it starts its
  // delay at this tick instead of at some later call.
  Update();
  return key.Code();
}

bool SimKeyboard::BiosKeyWaiting() {
  Update();
  return !ready_.empty();
}

bool SimKeyboard::AltHeld() {
  Update();
  // ALT belongs to the next key not yet taken, so ask before reading that key.
  return !ready_.empty() && ready_.front().alt;
}

// --- line ---

void SimLine::Send(std::string_view bytes) {
  if (closed_) return;
  // With the watch off, output after a lost carrier is still recorded and can still trigger
  // entries.
  if (carrier_lost_ && carrier_watch_) return;
  sent_.append(bytes);
  Update();
}

void SimLine::Script(std::string bytes, std::string wait_for, int delay_ticks) {
  script_.push_back(Entry{std::move(wait_for), delay_ticks, std::move(bytes), false, -1});
  Update();
}

void SimLine::DropCarrier(std::string wait_for, int delay_ticks) {
  script_.push_back(Entry{std::move(wait_for), delay_ticks, {}, true, -1});
  Update();
}

void SimLine::MeasureRoundTrip(int milliseconds, std::string wait_for, int delay_ticks) {
  // Pending replaces an earlier measurement at once, before the entry's own trigger is met.
  round_trip_ = {RoundTrip::State::kPending};
  script_.push_back(Entry{std::move(wait_for), delay_ticks, {}, false, -1, milliseconds});
  Update();
}

void SimLine::Update() {
  while (!script_.empty()) {
    Entry& entry = script_.front();
    const auto now = static_cast<std::int64_t>(machine_.clock().Elapsed());
    if (entry.due < 0) {
      if (!entry.wait_for.empty()) {
        // Output that has triggered one entry cannot trigger the next. With "a>b>" sent and two
        // entries waiting for ">", the first matches at 1 and moves the start to 2, the second
        // matches at 3.
        const auto found = sent_.find(entry.wait_for, matched_from_);
        if (found == std::string::npos) return;
        matched_from_ = found + entry.wait_for.size();
      }
      entry.due = now + entry.delay;
    }
    if (entry.due > now) return;
    if (entry.hang_up) {
      // Bytes delivered earlier stay readable after the hang-up.
      carrier_lost_ = true;
    } else if (entry.round_trip_ms >= 0) {
      round_trip_ = {RoundTrip::State::kMeasured, entry.round_trip_ms};
    } else {
      // Unlike keys, bytes join those still unread, so the caller's typing ahead builds up.
      for (char c : entry.bytes) ready_.push_back(static_cast<std::uint8_t>(c));
    }
    script_.pop_front();
  }
}

bool SimLine::CharsWaiting() {
  Update();
  return !closed_ && !ready_.empty();
}

int SimLine::Read() {
  Update();
  if (closed_ || ready_.empty()) return -1;
  const int byte = ready_.front();
  ready_.pop_front();
  return byte;
}

bool SimLine::CarrierLost() {
  Update();
  return carrier_lost_;
}

void SimLine::SetDtr(bool raised) {
  dtr_log_ += raised ? '1' : '0';
}

void SimLine::FlushInput() {
  // Brings in what is due by now, so that it is discarded too; entries still waiting survive the
  // flush.
  Update();
  ready_.clear();
  ++flushes_;
}

// --- files and shell ---

void SimFiles::BeforeWrite(const std::string& path) {
  // Counted before the checks, so the first write is 1. After 3 writes, FailWrite(2, err) aims at
  // 5, the second write from then. A kill wins over a failure set for the same write.
  ++writes_;
  if (writes_ == kill_at_) throw SimulatedKill{};
  if (writes_ == fail_at_) RaiseErrno(fail_errno_, "write " + path);
}

std::optional<std::int64_t> SimFiles::SecondsSinceWritten(const std::string& path) {
  const auto age = ages.find(path);
  if (age != ages.end()) return age->second;
  return Files::SecondsSinceWritten(path);
}

void SimShell::RunInteractive() {
  ++runs;
  // A failed start counts as a run but takes no time and skips the hook.
  if (fail_error != 0) throw DoorError(fail_error, "cannot start the command interpreter");
  if (on_run) on_run();
  clock_.Advance(static_cast<std::uint64_t>(duration_ticks));
}

// --- machine ---

SimMachine::SimMachine(LocalDateTime start)
    : clock_(start),
      keyboard_(*this),
      shell_(clock_),
      spare_line_(std::make_unique<SimLine>(*this)) {
  sim_line_ = spare_line_.get();
}

std::unique_ptr<Line> SimMachine::OpenLine(const LineRequest& request) {
  last_line_request = request;
  ++line_opens;
  if (std::holds_alternative<LineRequest::Local>(request.kind)) return MakeNoLine();
  // The line object stays where it is when its ownership moves, so sim_line_ and anything scripted
  // before the open remain in use.
  if (spare_line_) return std::move(spare_line_);
  // A second open gets a fresh simulated line.
  auto line = std::make_unique<SimLine>(*this);
  sim_line_ = line.get();
  return line;
}

void SimMachine::WaitForInput() {
  keyboard_.Update();
  sim_line_->Update();
  if (keyboard_.BiosKeyWaiting() || sim_line_->CharsWaiting()) return;
  ++idle_waits;
  // One tick a round: an entry armed at tick 10 with a delay of 3 becomes readable in the third
  // round, at tick 13.
  clock_.Advance(1);
  keyboard_.Update();
  sim_line_->Update();
}

std::string SimMachine::ScreenText() const {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) {
    text += video().RowText(row);
    // The line break keeps a trigger from matching text that runs from one row into the next.
    text += '\n';
  }
  return text;
}

bool SimMachine::ScreenContains(std::string_view text) const {
  return ScreenText().find(text) != std::string::npos;
}

}  // namespace echoreq
