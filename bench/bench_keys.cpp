// The door as a caller's keys meet it, on a pseudo-terminal as a BBS host
// starts it:
//
//   BM_KeyEcho   the time from a key to its echo in the keyword field,
//                against `cat` on a raw pty (the kernel's round trip and a
//                program that reads and writes one byte). The keys alternate
//                between the two, one at a time; the counters are the
//                medians and "added_ms", the door's median less cat's. Every
//                echo must be exactly the key, and ESC must wipe the ten
//                keys of a round with ten destructive backspaces.
//   BM_IdleCpu   the processor time the door uses while it waits at that
//                field for a key, as a share of one core, from the
//                scheduler's count of the time it ran (/proc/PID/schedstat).
//                Nothing may reach the caller meanwhile.
//
// With two CPUs or more allowed (`taskset -c A,B`) this reader runs on the
// first and the door or cat on the second. The door binary is
// ECHOREQ_BINARY, or the `echoreq` beside this program.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "door_pty.h"
#include "echo_list.h"
#include "ratios.h"

namespace echoreq {
namespace {

using namespace bench;

constexpr int kRounds = 20;  // of ten keys each
constexpr double kIdleSeconds = 10;

// One key to `child` and the time until exactly that key came back.
double EchoOf(PtyChild& child, Reader& reader, char key) {
  std::string got;
  const auto begin = SteadyClock::now();
  child.Send(std::string(1, key));
  reader.Capture(got, 1, 5);
  const double seconds = Seconds(SteadyClock::now() - begin).count();
  if (got != std::string(1, key))
    throw WrongOutput("the echo of " + std::string(1, key) + " was " +
                      ByteDifference(std::string(1, key), got));
  return seconds;
}

void BM_KeyEcho(benchmark::State& state) {
  const ListHome home("/tmp/erqkeys", 100);
  const CpuPlan cpus = CpuPlan::FromAffinity();
  cpus.PinReader();
  PtyChild door(DoorArguments(home, {}), false, cpus.child);
  Reader door_reader(door.master);
  PtyChild cat({"cat"}, true, cpus.child);
  Reader cat_reader(cat.master);
  std::vector<double> door_seconds, cat_seconds;
  try {
    OpenSearch(door, door_reader, "");
    for (auto _ : state) {
      for (char key = 'A'; key < 'A' + 10; ++key) {
        door_seconds.push_back(EchoOf(door, door_reader, key));
        cat_seconds.push_back(EchoOf(cat, cat_reader, key));
      }
      door.Send("\x1b");  // empties the field for the next round
      std::string wiped;
      std::string want;
      for (int i = 0; i < 10; ++i) want += "\b \b";
      door_reader.Capture(wiped, want.size(), 5);
      door_reader.CaptureRest(wiped, 20);
      if (wiped != want) throw WrongOutput("ESC sent " + ByteDifference(want, wiped));
      state.SetIterationTime(Median(door_seconds));
    }
  } catch (const std::exception& failure) {
    Summary::Get().Fail(state, failure.what());
    return;
  }
  door.Finish(SIGTERM);
  cat.Finish(SIGTERM);
  Summary& summary = Summary::Get();
  summary.Time("key to echo in field input: door", door_seconds, 3);
  summary.Time("  cat on a raw pty", cat_seconds, 3);
  const double added = Median(door_seconds) - Median(cat_seconds);
  char line[128];
  std::snprintf(line, sizeof line, "%-58s %7.3f ms", "key to echo: door's median less cat's",
                added * 1e3);
  summary.Line(line);
  state.counters["door_ms"] = Median(door_seconds) * 1e3;
  state.counters["cat_ms"] = Median(cat_seconds) * 1e3;
  state.counters["added_ms"] = added * 1e3;
}
BENCHMARK(BM_KeyEcho)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void BM_IdleCpu(benchmark::State& state) {
  const ListHome home("/tmp/erqidle", 100);
  const CpuPlan cpus = CpuPlan::FromAffinity();
  cpus.PinReader();
  for (auto _ : state) {
    try {
      PtyChild door(DoorArguments(home, {}), false, cpus.child);
      Reader reader(door.master);
      OpenSearch(door, reader, "");
      const double ran_before = RunTime(door.pid);
      const auto begin = SteadyClock::now();
      std::string sent;
      reader.Capture(sent, 1, kIdleSeconds);
      const double seconds = Seconds(SteadyClock::now() - begin).count();
      const double ran = RunTime(door.pid) - ran_before;
      if (!sent.empty())
        throw WrongOutput("the door sent " + ByteDifference("", sent) + " while it waited");
      state.SetIterationTime(seconds);
      state.counters["cpu_percent_of_a_core"] = 100 * ran / seconds;
      char line[128];
      std::snprintf(line, sizeof line, "%-58s %7.3f %% of a core over %.0f s",
                    "waiting for a key: the door's CPU", 100 * ran / seconds, seconds);
      Summary::Get().Line(line);
      door.Finish(SIGTERM);
    } catch (const std::exception& failure) {
      Summary::Get().Fail(state, failure.what());
      break;
    }
  }
}
BENCHMARK(BM_IdleCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace echoreq

int main(int argc, char** argv) {
  return echoreq::bench::RunAndSummarise(argc, argv);
}
