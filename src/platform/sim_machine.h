// The simulated machine of the tests. Its clock moves only when the door
// waits (a pause or a key wait advances it at once), so no test ever sleeps;
// its keyboard and caller line replay what a test scripts, and the line
// records every byte the door sends.
//
// Scripted input can wait for a trigger: a line entry waits until the door
// has sent a given text to the line, a keyboard entry until the screen shows
// a given text; then, after an optional delay in ticks, it becomes readable.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace echoreq {

class SimClock final : public Clock {
 public:
  explicit SimClock(LocalDateTime start = {2026, 12, 23, 12, 0, 0});
  std::uint32_t TickCount() override;
  void DelayTicks(int n) override;
  LocalDateTime Now() override;

  void Advance(std::uint64_t ticks) { elapsed_ += ticks; }
  // Called at the start of every pause with its length in ticks, so a test
  // can see what the screens show while the door pauses.
  std::function<void(int ticks)> on_delay;
  // Ticks since the simulation started.
  std::uint64_t Elapsed() const { return elapsed_; }

 private:
  LocalDateTime start_;
  std::uint64_t start_ticks_;  // ticks since the start day's midnight
  std::uint64_t elapsed_ = 0;
};

class SimMachine;

class SimKeyboard final : public LocalKeyboard {
 public:
  explicit SimKeyboard(SimMachine& machine) : machine_(machine) {}
  int BiosReadKey() override;
  bool BiosKeyWaiting() override;
  bool AltHeld() override;

  // Ordinary keys, one per byte.
  void Type(std::string_view text, std::string wait_for_screen = {}, int delay_ticks = 0);
  // One key (an extended key or an ALT combination).
  void Press(BiosKey key, std::string wait_for_screen = {}, int delay_ticks = 0);
  void PressAlt(char letter, std::string wait_for_screen = {}, int delay_ticks = 0);
  bool Idle() const { return script_.empty() && ready_.empty(); }

 private:
  friend class SimMachine;
  struct Entry {
    std::string wait_for;
    int delay;
    std::vector<BiosKey> keys;
    std::int64_t due = -1;  // elapsed tick at which the keys arrive, once armed
  };
  void Update();
  SimMachine& machine_;
  std::deque<Entry> script_;
  std::deque<BiosKey> ready_;
};

class SimLine final : public Line {
 public:
  explicit SimLine(SimMachine& machine) : machine_(machine) {}
  void Send(std::string_view bytes) override;
  bool CharsWaiting() override;
  int Read() override;
  bool CarrierLost() override;
  void SetDtr(bool raised) override;
  void FlushInput() override;
  void PurgeOutput() override { ++purges_; }
  void SetCarrierWatch(bool on) override { carrier_watch_ = on; }
  void Close() override { closed_ = true; }

  // Bytes the caller sends, after the door has sent `wait_for` (since the
  // previous entry arrived) and `delay_ticks` more ticks.
  void Script(std::string bytes, std::string wait_for = {}, int delay_ticks = 0);
  // The caller hangs up once the door has sent `wait_for`.
  void DropCarrier(std::string wait_for = {}, int delay_ticks = 0);
  // A line that measures its round trip (as telnet does): pending from now,
  // `milliseconds` once the door has sent `wait_for` and `delay_ticks` more
  // ticks have passed.
  void MeasureRoundTrip(int milliseconds, std::string wait_for = {}, int delay_ticks = 0);
  RoundTrip RoundTripTime() const override { return round_trip_; }

  const std::string& Sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }
  // DTR changes in order ("0", "1").
  const std::string& DtrLog() const { return dtr_log_; }
  int Purges() const { return purges_; }
  bool CarrierWatch() const { return carrier_watch_; }
  int Flushes() const { return flushes_; }
  bool Closed() const { return closed_; }
  bool Idle() const { return script_.empty() && ready_.empty(); }

 private:
  friend class SimMachine;
  struct Entry {
    std::string wait_for;
    int delay;
    std::string bytes;
    bool hang_up = false;
    std::int64_t due = -1;
    int round_trip_ms = -1;  // the round trip measured then
  };
  void Update();
  SimMachine& machine_;
  std::deque<Entry> script_;
  std::deque<std::uint8_t> ready_;
  std::string sent_;
  std::size_t matched_from_ = 0;  // output before this offset no longer triggers
  std::string dtr_log_;
  bool carrier_lost_ = false;
  bool carrier_watch_ = false;
  bool closed_ = false;
  RoundTrip round_trip_;
  int purges_ = 0;
  int flushes_ = 0;
};

// Real files, with faults on demand: the n-th write from now fails with an
// errno, or stops the door as if it were killed there (SimulatedKill); and
// file ages as a test sets them.
class SimFiles final : public Files {
 public:
  void FailWrite(int nth, int err) { fail_at_ = writes_ + nth, fail_errno_ = err; }
  void KillAtWrite(int nth) { kill_at_ = writes_ + nth; }
  int Writes() const { return writes_; }
  void BeforeWrite(const std::string& path) override;

  // Ages in seconds for the paths named here (as the door names them);
  // other files by their file times.
  std::map<std::string, std::int64_t> ages;
  std::optional<std::int64_t> SecondsSinceWritten(const std::string& path) override;

 private:
  int writes_ = 0;
  int fail_at_ = -1;
  int fail_errno_ = 0;
  int kill_at_ = -1;
};

// This process's id, and the processes a test says have ended.
class SimProcesses final : public Processes {
 public:
  // Processes that have ended; every other one runs.
  std::set<int> ended_processes;
  bool ProcessRuns(int pid) override { return !ended_processes.contains(pid); }
};

// Thrown by SimFiles where a real door would have been killed; never caught
// by the door itself.
struct SimulatedKill {};

class SimShell final : public Shell {
 public:
  explicit SimShell(SimClock& clock) : clock_(clock) {}
  void RunInteractive() override;
  // Each run lasts this many ticks; a run fails with `fail_error` when set.
  int duration_ticks = 0;
  int fail_error = 0;
  int runs = 0;
  // Called while the command interpreter "runs", before its duration passes.
  std::function<void()> on_run;

 private:
  SimClock& clock_;
};

class SimMachine final : public Machine {
 public:
  explicit SimMachine(LocalDateTime start = {2026, 12, 23, 12, 0, 0});

  SimClock& clock() override { return clock_; }
  SimKeyboard& keyboard() override { return keyboard_; }
  SimFiles& files() override { return files_; }
  SimProcesses& processes() override { return processes_; }
  SimShell& shell() override { return shell_; }

  // The simulated caller line. OpenLine hands it over for every request but
  // Local; tests script it before or after the door opens it.
  SimLine& sim_line() { return *sim_line_; }
  std::unique_ptr<Line> OpenLine(const LineRequest& request) override;
  // The last request OpenLine was given.
  LineRequest last_line_request;
  int line_opens = 0;

  std::vector<std::string> Environment() override { return environment; }
  std::string ProgramPath() override { return program_path; }
  void WaitForInput() override;
  void Present() override { ++presents; }
  bool TerminationRequested() override { return terminate_requested; }
  bool terminate_requested = false;
  void ReportToSysop(std::string_view text) override { sysop_reports.emplace_back(text); }
  // Every line ReportToSysop was given, in order.
  std::vector<std::string> sysop_reports;

  // The whole screen as 25 lines of text (code page 437 bytes).
  std::string ScreenText() const;
  bool ScreenContains(std::string_view text) const;

  std::vector<std::string> environment;
  std::string program_path = "/door/echoreq";
  int presents = 0;
  // Rounds of WaitForInput without any input becoming ready; a guard for
  // tests whose script ran out.
  std::uint64_t idle_waits = 0;

 private:
  SimClock clock_;
  SimKeyboard keyboard_;
  SimFiles files_;
  SimProcesses processes_;
  SimShell shell_;
  std::unique_ptr<SimLine> spare_line_;
  SimLine* sim_line_ = nullptr;
};

}  // namespace echoreq
