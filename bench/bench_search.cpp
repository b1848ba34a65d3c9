// The keyword search for a rare word over a 1,000,000-line echo list: the
// whole door on a pseudo-terminal as a caller drives it (the network menu's
// keyword search, the word typed into the field, Enter), against
// `grep -i WORD` on the same list writing to a pseudo-terminal of its own.
// The door's time runs from the Enter to the last byte of the listing
// prompt after the lines found; grep's from its start to its last byte.
//
// The list (echo_list.h) holds the word ten times as a word of its own, in
// two spellings, and twice inside a longer word, which the door's search
// (at the start of a word only) must leave out and grep -i finds. Every
// byte is checked outside the timing: the door's against the screen texts
// and the ten lines as the search shows them, written down independently of
// the door's code; grep's against the twelve lines as they stand in the
// list. A difference fails the benchmark and the program exits 1.
//
// The sides take turns within every round; with two CPUs or more allowed
// (`taskset -c A,B`) this reader runs on the first and the side under test
// on the second. The door binary is ECHOREQ_BINARY, or the `echoreq` beside
// this program.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "door_pty.h"
#include "echo_list.h"
#include "ratios.h"

namespace echoreq {
namespace {

using namespace bench;

constexpr int kListLines = 1000000;
constexpr int kRounds = 11;

// The door's peak resident memory, the most of any round.
long peak_kib = 0;

double SearchThroughDoor(const ListHome& home, const std::string& want, const CpuPlan& cpus) {
  PtyChild door(DoorArguments(home, {}), false, cpus.child);
  Reader reader(door.master);
  OpenSearch(door, reader, kRareKeyword);
  std::string got;
  const auto begin = SteadyClock::now();
  door.Send("\r");
  reader.Capture(got, want.size());
  const double seconds = Seconds(SteadyClock::now() - begin).count();
  reader.CaptureRest(got, 50);
  if (got != want) throw WrongOutput("the caller received " + ByteDifference(want, got));
  peak_kib = std::max(peak_kib, PeakResidentKiB(door.pid));
  door.Finish(SIGTERM);
  return seconds;
}

void BM_RareWordSearch(benchmark::State& state) {
  const ListHome home("/tmp/erqsearch", kListLines);
  const EchoList& list = home.echo_list;
  if (list.found_lines != kRareLines) {
    Summary::Get().Fail(state, "the list holds the rare word " + std::to_string(list.found_lines) +
                                   " times, not " + std::to_string(kRareLines));
    return;
  }
  const std::string want = SearchHead() + list.found + SearchTail();
  std::string word = kRareKeyword;
  for (char& c : word) c = static_cast<char>(c - 'A' + 'a');
  const CpuPlan cpus = CpuPlan::FromAffinity();
  cpus.PinReader();
  const auto seconds = Rounds(
      state, {[&] { return SearchThroughDoor(home, want, cpus); },
              [&] {
                return ReferenceOnPty({"grep", "-i", word, home.list}, list.grep_found, cpus);
              }});
  if (seconds.empty()) return;
  Summary& summary = Summary::Get();
  summary.Time("search for a rare word, 1,000,000 lines: door", seconds[0]);
  summary.Time("  grep -i on the same list to a pty", seconds[1]);
  summary.Ratio("search: door / grep -i", Ratios(seconds[0], seconds[1]));
  state.counters["door_ms"] = Median(seconds[0]) * 1e3;
  state.counters["grep_ms"] = Median(seconds[1]) * 1e3;
  state.counters["vs_grep"] = Median(Ratios(seconds[0], seconds[1]));
  state.counters["door_peak_RSS_KiB"] = static_cast<double>(peak_kib);
}
BENCHMARK(BM_RareWordSearch)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace echoreq

int main(int argc, char** argv) {
  // grep compares bytes, as the door does (the list holds code page 437).
  ::setenv("LC_ALL", "C", 1);
  return echoreq::bench::RunAndSummarise(argc, argv);
}
